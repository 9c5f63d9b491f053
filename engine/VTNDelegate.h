#pragma once

#include <string>

namespace vtr
{

/** How the engine reports to its owner (the processor). */
class VTNDelegate
{
public:
    virtual ~VTNDelegate() = default;

    /** Once per sample entry during a load, on the loading thread; false cancels the load. */
    virtual bool loadProgress (float fraction, const std::string& groupName, const std::string& samplePath) = 0;

    /** A group entered or left the active set, on the thread that made the change. */
    virtual void activeGroupsChanged() = 0;

    /** A sample could not be opened during a load. The answer buffer arrives zeroed; the
        owner writes a zero-terminated full path of at most 511 bytes, or leaves it empty. */
    virtual void locateMissingSample (const std::string& samplePath, char answer[512]) = 0;

    /** Called at the end of every parameter update, on the calling thread. */
    virtual void parametersChanged() = 0;
};

} // namespace vtr
