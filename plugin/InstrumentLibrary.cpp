/*
 * Holds the scanned instrument list and serves it to any thread under one lock. rescan runs the
 * file scan without the lock, then locks only to swap in the new paths, rebuild the path-to-name
 * map and record the folders and author. Readers therefore wait only for that swap, never for disk
 * reads. Index lookups return copies, and an empty string for an index out of range.
 */
#include "plugin/InstrumentLibrary.h"

#include "plugin/InstrumentScan.h"

InstrumentLibrary::InstrumentLibrary (const juce::String& defaultAuthor)
    : author (defaultAuthor)
{
}

int InstrumentLibrary::rescan (const juce::String& folderList)
{
    // Scanned outside the lock so readers are never held up by file reads.
    auto found = InstrumentScan::scan (folderList);

    const juce::ScopedLock library (lock);
    instrumentPaths.swapWith (found.paths);
    instrumentNames.clear();

    // found.names[i] belongs to found.paths[i] because the scan adds both together; names are
    // keyed by full path.
    for (int i = 0; i < instrumentPaths.size(); ++i)
        instrumentNames.set (instrumentPaths.getReference (i).getFullPathName(), found.names[i]);

    folders = folderList;

    // An empty author means the scan kept no file, so the previous author stays.
    if (found.author.isNotEmpty())
        author = found.author;

    return instrumentPaths.size();
}

int InstrumentLibrary::size() const
{
    const juce::ScopedLock library (lock);
    return instrumentPaths.size();
}

juce::String InstrumentLibrary::pathAt (int index) const
{
    const juce::ScopedLock library (lock);
    return juce::isPositiveAndBelow (index, instrumentPaths.size()) ? instrumentPaths.getReference (index).getFullPathName()
                                                                    : juce::String();
}

juce::String InstrumentLibrary::nameAt (int index) const
{
    const juce::ScopedLock library (lock);

    if (! juce::isPositiveAndBelow (index, instrumentPaths.size()))
        return {};

    // HashMap's operator[] yields an empty string for a path with no entry.
    return instrumentNames[instrumentPaths.getReference (index).getFullPathName()];
}

int InstrumentLibrary::indexOf (const juce::String& path) const
{
    const juce::ScopedLock library (lock);

    for (int i = 0; i < instrumentPaths.size(); ++i)
        if (instrumentPaths.getReference (i).getFullPathName() == path)
            return i;

    return -1;
}

int InstrumentLibrary::indexOfIgnoringCase (const juce::String& path) const
{
    const juce::ScopedLock library (lock);

    for (int i = 0; i < instrumentPaths.size(); ++i)
        if (instrumentPaths.getReference (i).getFullPathName().compareIgnoreCase (path) == 0)
            return i;

    return -1;
}

juce::String InstrumentLibrary::authorName() const
{
    const juce::ScopedLock library (lock);
    return author;
}

juce::String InstrumentLibrary::folderList() const
{
    const juce::ScopedLock library (lock);
    return folders;
}

void InstrumentLibrary::paintRow (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) const
{
    // A selected row is highlighted; the others alternate by parity, row 0 white, row 1 pale blue.
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff3875d7));
    else
        g.fillAll (juce::Colour (row % 2 == 0 ? 0xffffffffu : 0xffedf3feu));

    g.setColour (juce::Colour (rowIsSelected ? 0xffffffffu : 0xff000000u));
    // Each row locks again through nameAt; text that is too wide ends in an ellipsis.
    g.drawText (nameAt (row), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}
