#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Walks folder trees for the instrument library and the missing-sample search.

    A folder list is one or more folder paths separated by ';' (the rules of
    juce::FileSearchPath: '"' quoting, entries trimmed and unquoted, empty entries
    dropped). Walks go through every subfolder level, hidden ones included, and follow
    symbolic links, but visit each real folder once per listed folder, so a link that
    points back up the tree cannot trap a walk. */
class FolderSearch
{
public:
    /** The folders of a folder list, in list order. */
    static juce::StringArray splitFolderList (const juce::String& folderList);

    /** Calls visit for every file below folder, in directory order, depth first; stops
        early when visit returns false. Returns false when it was stopped. A folder that
        does not exist (or a relative path) yields nothing. */
    static bool forEachFileBelow (const juce::String& folder,
                                  const std::function<bool (const juce::File&)>& visit);

    /** Every file below the folders of the list whose name ends with the extension
        (".vtn"; letter case ignored), folder by folder in list order. */
    static juce::Array<juce::File> findFilesWithExtension (const juce::String& folderList,
                                                           const juce::String& extension);

    /** The full path of the first file below the folders whose name is fileName, or an
        empty string. The name is taken literally ('*' and '?' are no wildcards) and its
        letter case is ignored, as it is where the instruments are made. */
    static juce::String findFileByName (const juce::StringArray& folders, const juce::String& fileName);
};
