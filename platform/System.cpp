/*
 * Process and thread setup for running inside a host: the open-file limit, the path of a loaded
 * module, and the floating-point mode of the calling thread.
 */
#include "platform/System.h"

#include <dlfcn.h>
#include <sys/resource.h>

#if defined (__x86_64__) || defined (__i386__)
 #include <xmmintrin.h>
#endif

namespace vtr::platform
{

bool raiseOpenFileLimit (int wanted) noexcept
{
    rlimit limit {};

    if (getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return false;

    const auto target = (rlim_t) wanted;

    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= target)
        return true;

    // An unlimited soft limit already covers any request, so it is left as it is.
    if (limit.rlim_cur == RLIM_INFINITY)
        return true;

    auto raised = limit;
    // The soft limit goes to the wanted number or, when the hard limit is lower, to the hard
    // limit. With soft 1024, hard 4096 and 8192 wanted, it is set to 4096 and the call returns
    // false.
    raised.rlim_cur = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= target) ? target : limit.rlim_max;

    return setrlimit (RLIMIT_NOFILE, &raised) == 0 && raised.rlim_cur >= target;
}

std::string pathOfModuleContaining (const void* address)
{
    Dl_info info {};

    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return {};

    return info.dli_fname;
}

void disableDenormalsOnThisThread() noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    _mm_setcsr (_mm_getcsr() | 0x8040u);
   #elif defined (__aarch64__)
    uint64_t fpcr;
    asm volatile ("mrs %0, fpcr" : "=r" (fpcr));
    asm volatile ("msr fpcr, %0" :: "r" (fpcr | (1ull << 24)));
   #endif
}

} // namespace vtr::platform
