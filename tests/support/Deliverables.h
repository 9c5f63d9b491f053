// The two built plug-in binaries, as a host finds them. For the integration tests, whose
// build names the binaries' paths.
#pragma once

#include "tools/PluginHost.h"

#include <vector>

namespace vtr::test
{

struct Deliverable
{
    const char* label;
    juce::File binary;
};

inline std::vector<Deliverable> deliverables()
{
    return { { "VST3", vtr::host::vst3BundleOf (juce::File (VTR_VST3_MODULE_FILE)) },
             { "VST2", juce::File (VTR_VST2_MODULE_FILE) } };
}

} // namespace vtr::test
