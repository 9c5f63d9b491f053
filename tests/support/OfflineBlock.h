// Waiting for a hosted plug-in's loads the way a host's offline bounce does: the plug-in
// holds an offline block until every load requested before it has ended.
#pragma once

#include "tools/PluginHost.h"

namespace vtr::test
{

/** Renders one block offline, then returns the plug-in to real-time rendering. A VST2
    plug-in learns whether it renders offline when it is resumed (the framework's wrapper
    asks the host on the first block after a resume), so each switch suspends and resumes
    it; a VST3 plug-in learns it with every block. */
inline void renderOfflineBlock (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    const auto resumeAs = [&] (bool offline)
    {
        plugin.setNonRealtime (offline);
        plugin.releaseResources();
        plugin.prepareToPlay (sampleRate, blockSize);
    };

    resumeAs (true);
    vtr::host::PluginHost::render (plugin, {}, blockSize, blockSize);
    resumeAs (false);
}

/** Returns once every load the host has asked for so far has ended, whenever the loads
    end. A program change a VST3 host makes reaches the plug-in as a parameter in the next
    block, which passes it on from the audio thread; the offline block then holds until
    the request has reached the loader and its load has ended. */
inline void finishRequestedLoads (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    vtr::host::PluginHost::render (plugin, {}, blockSize, blockSize);
    renderOfflineBlock (plugin, sampleRate, blockSize);
}

} // namespace vtr::test
