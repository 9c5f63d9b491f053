#pragma once

#include <juce_core/juce_core.h>

/** Finds the instrument files below a folder list and reads their display names, without
    loading them: the content of the processor's instrument library. */
class InstrumentScan
{
public:
    struct Result
    {
        juce::Array<juce::File> paths;   // library order
        juce::StringArray names;         // display name of paths[i]
        juce::String author;             // author of the last file kept; empty when none
    };

    /** Every "*.vtn" file below the folders, sorted by compareInstrumentPaths; files that
        can't be read, are not instruments or carry no author are left out. */
    static Result scan (const juce::String& folderList);

    /** Library order: whole paths compared upper-cased, runs of digits by value
        ("Piano 2" before "piano 10"); negative when a comes first. Paths that differ only
        in letter case are ordered by their exact text, so the order never depends on the
        directory order. */
    static int compareInstrumentPaths (const juce::File& a, const juce::File& b);
};
