#pragma once

#include <string>

namespace vtr::platform
{

/** Instruments made on Windows store paths with backslashes (and sometimes a drive
    letter). These helpers accept both separators so such paths resolve here. */
bool isPathSeparator (char c) noexcept;

/** The path with every backslash turned into the native separator. */
std::string toNativePath (const std::string& path);

/** True for "/x", "\\x", "C:\\x" and "C:/x". */
bool isAbsolutePath (const std::string& path) noexcept;

/** The folder part of a path (up to, not including, the last separator of either kind);
    empty when there is none. */
std::string parentFolder (const std::string& path);

/** The text after the last separator of either kind. */
std::string fileNameOf (const std::string& path);

/** folder + separator + relative, with the relative path's separators normalised. */
std::string joinPath (const std::string& folder, const std::string& relative);

} // namespace vtr::platform
