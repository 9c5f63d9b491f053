#pragma once

namespace vtr::resources
{

/** The built-in player layout that a new instrument holds. */
extern const char defaultLayoutXml[];
extern const int defaultLayoutXmlSize;

} // namespace vtr::resources
