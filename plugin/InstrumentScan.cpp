/*
 * Collects ".vtn" files below the folder list, sorts them into library order, and keeps only those
 * whose header yields an author, pairing each kept path with its header name.
 */
#include "plugin/InstrumentScan.h"

#include "engine/VInstrument.h"
#include "plugin/FolderSearch.h"

#include <algorithm>
#include <string>

int InstrumentScan::compareInstrumentPaths (const juce::File& a, const juce::File& b)
{
    const auto& pathA = a.getFullPathName();
    const auto& pathB = b.getFullPathName();
    // Equal ignoring case, the exact text decides, so "A.vtn" and "a.vtn" always sort the same
    // way.
    const auto natural = pathA.toUpperCase().compareNatural (pathB.toUpperCase());
    return natural != 0 ? natural : pathA.compare (pathB);
}

InstrumentScan::Result InstrumentScan::scan (const juce::String& folderList)
{
    Result result;
    auto files = FolderSearch::findFilesWithExtension (folderList, ".vtn");

    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return compareInstrumentPaths (a, b) < 0;
    });

    for (const auto& file : files)
    {
        const auto path = file.getFullPathName().toStdString();
        std::string author;
        // The author read comes first; a file that yields none is skipped before its name is read.
        vtr::VInstrument::readFileHeader (path, author, true);

        if (author.empty())
            continue;

        std::string name;
        vtr::VInstrument::readFileHeader (path, name, false);

        result.paths.add (file);
        result.names.add (juce::String::fromUTF8 (name.data(), (int) name.size()));
        // Overwritten for each kept file, so the last one wins.
        result.author = juce::String::fromUTF8 (author.data(), (int) author.size());
    }

    return result;
}
