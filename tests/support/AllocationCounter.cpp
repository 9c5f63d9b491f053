// Replaces the global allocation functions of the test program with ones that count
// per thread, so a test can require that a piece of code allocates nothing.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local size_t allocationsOnThisThread = 0;
    thread_local int countingDepth = 0;

    void* allocate (size_t size)
    {
        if (countingDepth > 0)
            ++allocationsOnThisThread;

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (size_t size)                                  { return allocate (size); }
void* operator new[] (size_t size)                                { return allocate (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept  { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept{ try { return allocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept                           { std::free (p); }
void operator delete[] (void* p) noexcept                         { std::free (p); }
void operator delete (void* p, size_t) noexcept                   { std::free (p); }
void operator delete[] (void* p, size_t) noexcept                 { std::free (p); }

namespace vtr::test
{

ScopedAllocationCounter::ScopedAllocationCounter() : startCount (allocationsOnThisThread) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
size_t ScopedAllocationCounter::getCount() const noexcept { return allocationsOnThisThread - startCount; }

} // namespace vtr::test
