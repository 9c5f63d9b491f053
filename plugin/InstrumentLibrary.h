#pragma once

#include <juce_graphics/juce_graphics.h>

/** The instrument library: the instrument files found below the instrument folder list,
    in library order, each with the display name read from its header. A file's position
    is its library index, which is also its program number and its list row.

    Threads: only rescan() changes the library, on the message thread, replacing it as a
    whole under the library's lock. Every other operation takes that lock and returns
    copies, so host threads may ask for programs at any time, also while a scan runs. The
    references returned by paths() and names() are for the message thread only. */
class InstrumentLibrary
{
public:
    explicit InstrumentLibrary (const juce::String& defaultAuthor);

    /** Replaces the library by the instruments below the folders of folderList
        (';'-separated) and remembers the list. The author becomes that of the files
        found; when none is found it stays as it was. Returns the number of entries. */
    int rescan (const juce::String& folderList);

    int size() const;

    /** The full path of entry index; empty outside the library. */
    juce::String pathAt (int index) const;

    /** The display name of entry index; empty outside the library. */
    juce::String nameAt (int index) const;

    /** The first index whose full path is exactly path, else -1. */
    int indexOf (const juce::String& path) const;

    /** The first index whose full path equals path ignoring letter case, else -1. */
    int indexOfIgnoringCase (const juce::String& path) const;

    /** The author read by the last scan that found instruments (the maker until then). */
    juce::String authorName() const;

    /** The folder list last scanned, even when that scan found nothing. */
    juce::String folderList() const;

    /** Message thread only. */
    const juce::Array<juce::File>& paths() const noexcept                       { return instrumentPaths; }
    const juce::HashMap<juce::String, juce::String>& names() const noexcept     { return instrumentNames; }

    /** Draws one row of the instrument list. */
    void paintRow (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) const;

private:
    mutable juce::CriticalSection lock;
    juce::Array<juce::File> instrumentPaths;
    juce::HashMap<juce::String, juce::String> instrumentNames { 101 };
    juce::String author;
    juce::String folders;

    JUCE_DECLARE_NON_COPYABLE (InstrumentLibrary)
};
