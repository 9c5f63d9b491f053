// The two built plug-in binaries, as a host finds them. For the integration tests, whose
// build names the binaries' paths.
#pragma once

#include "tools/PluginHost.h"

#include <gtest/gtest.h>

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

/** Copies both deliverables into the user's plug-in folders below `home`, the way a user
    installs them, and returns what a host loads. Each one's instrument folder is its
    sibling "VTRWin.instruments". */
inline std::vector<Deliverable> installDeliverables (const juce::File& home)
{
    const auto vst3 = home.getChildFile (".vst3/VTRWin.vst3");
    const auto vst2 = home.getChildFile (".vst/VTRWin.so");
    vst3.getParentDirectory().createDirectory();
    vst2.getParentDirectory().createDirectory();
    EXPECT_TRUE (vtr::host::vst3BundleOf (juce::File (VTR_VST3_MODULE_FILE)).copyDirectoryTo (vst3));
    EXPECT_TRUE (juce::File (VTR_VST2_MODULE_FILE).copyFileTo (vst2));
    return { { "VST3", vst3 }, { "VST2", vst2 } };
}

} // namespace vtr::test
