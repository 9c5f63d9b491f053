#pragma once

#include <string>

namespace vtr::platform
{

/** Raises the limit of simultaneously open files to at least the given number, as far
    as the hard limit allows. It never lowers a limit that is already higher. */
bool raiseOpenFileLimit (int wanted) noexcept;

/** Full path of the shared object (or executable) that holds the given address; empty
    when the system can't tell. */
std::string pathOfModuleContaining (const void* address);

/** Sets flush-to-zero and denormals-are-zero on the calling thread's floating-point unit
    and leaves them set. */
void disableDenormalsOnThisThread() noexcept;

} // namespace vtr::platform
