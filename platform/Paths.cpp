/*
 * Path helpers that treat both '/' and '\' as separators. Paths are split at the last separator of
 * either kind, and toNativePath turns every backslash into '/'. joinPath passes both of its parts
 * through toNativePath, so its result never holds a backslash, while parentFolder and fileNameOf
 * return their text unchanged.
 */
#include "platform/Paths.h"

#include <cctype>

namespace vtr::platform
{

bool isPathSeparator (char c) noexcept
{
    return c == '/' || c == '\\';
}

std::string toNativePath (const std::string& path)
{
    auto result = path;

    for (auto& c : result)
        if (c == '\\')
            c = '/';

    return result;
}

bool isAbsolutePath (const std::string& path) noexcept
{
    if (path.empty())
        return false;

    if (isPathSeparator (path[0]))
        return true;

    // A drive letter counts only when a separator follows the colon: "C:/x" is absolute, "C:x" is
    // not.
    return path.size() >= 3 && std::isalpha ((unsigned char) path[0]) && path[1] == ':' && isPathSeparator (path[2]);
}

static size_t lastSeparator (const std::string& path) noexcept
{
    // Counting down from size() and testing i - 1 keeps the unsigned index from wrapping below
    // zero when the path is empty.
    for (auto i = path.size(); i > 0; --i)
        if (isPathSeparator (path[i - 1]))
            return i - 1;

    return std::string::npos;
}

std::string parentFolder (const std::string& path)
{
    const auto pos = lastSeparator (path);
    return pos == std::string::npos ? std::string() : path.substr (0, pos);
}

std::string fileNameOf (const std::string& path)
{
    const auto pos = lastSeparator (path);
    return pos == std::string::npos ? path : path.substr (pos + 1);
}

std::string joinPath (const std::string& folder, const std::string& relative)
{
    if (folder.empty())
        return toNativePath (relative);

    auto result = toNativePath (folder);

    // result cannot be empty here, because folder was not and toNativePath keeps the length, so
    // back() always has a character to read.
    if (! isPathSeparator (result.back()))
        result += '/';

    size_t start = 0;

    // Leading separators of the relative part are dropped so the joint is never doubled: joinPath
    // ("a", "/b") gives "a/b", not "a//b".
    while (start < relative.size() && isPathSeparator (relative[start]))
        ++start;

    return result + toNativePath (relative.substr (start));
}

} // namespace vtr::platform
