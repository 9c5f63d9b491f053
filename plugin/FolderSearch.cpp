/*
 * Walks folder trees depth first and finds files in them by extension or by exact name, ignoring
 * letter case. Paths are converted between juce strings and std::filesystem as UTF-8. walk
 * resolves each folder to its canonical path and skips any folder already seen, so a symbolic link
 * back up the tree cannot loop the walk. A visit callback that returns false stops the walk at
 * every level.
 */
#include "plugin/FolderSearch.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace
{
    fs::path toPath (const juce::String& text)
    {
        // The path is built from UTF-8 bytes, so names outside ASCII survive the conversion.
        return fs::u8path (text.toStdString());
    }

    juce::File toFile (const fs::path& path)
    {
        return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
    }

    /** Depth first below dir; seen holds the real (link-free) paths of the folders walked
        so far. */
    bool walk (const fs::path& dir, std::set<fs::path>& seen,
               const std::function<bool (const juce::File&)>& visit)
    {
        std::error_code error;
        // The canonical path resolves links, so two routes to one real folder share a single key
        // in seen.
        auto real = fs::canonical (dir, error);

        // A folder that cannot be resolved, or that was already walked, is skipped; returning true
        // keeps the rest of the walk going.
        if (error || ! seen.insert (std::move (real)).second)
            return true;

        fs::directory_iterator it (dir, fs::directory_options::skip_permission_denied, error);

        // Advancing with an error code means an unreadable entry ends this folder's loop instead
        // of throwing.
        for (const fs::directory_iterator end; ! error && it != end; it.increment (error))
        {
            std::error_code entryError;
            const auto& entry = *it;

            // is_directory follows symbolic links, so a linked folder is walked like any other
            // folder.
            if (entry.is_directory (entryError))
            {
                if (! walk (entry.path(), seen, visit))
                    return false;
            }
            else if (! entryError && entry.is_regular_file (entryError) && ! entryError)
            {
                if (! visit (toFile (entry.path())))
                    return false;
            }
        }

        return true;
    }
}

juce::StringArray FolderSearch::splitFolderList (const juce::String& folderList)
{
    juce::StringArray folders;
    // Splitting ' "C:\A" ; ;D:\B' on ';' and trimming gives "\"C:\A\"", "" and "D:\B"; the empty
    // entry is dropped and the quotes are removed below.
    folders.addTokens (folderList, ";", "\"");
    folders.trim();
    folders.removeEmptyStrings();

    for (auto& folder : folders)
        folder = folder.unquoted();

    return folders;
}

bool FolderSearch::forEachFileBelow (const juce::String& folder,
                                     const std::function<bool (const juce::File&)>& visit)
{
    // A relative path yields nothing, but it returns true because nothing was stopped.
    if (! juce::File::isAbsolutePath (folder))
        return true;

    // seen lives only for this one listed folder, so a folder reached from two listed folders is
    // walked twice.
    std::set<fs::path> seen;
    return walk (toPath (folder), seen, visit);
}

juce::Array<juce::File> FolderSearch::findFilesWithExtension (const juce::String& folderList,
                                                              const juce::String& extension)
{
    juce::Array<juce::File> found;

    for (const auto& folder : splitFolderList (folderList))
    {
        forEachFileBelow (folder, [&] (const juce::File& file)
        {
            // Instruments come from Windows, where "*.vtn" matches in any letter case.
            if (file.getFileName().endsWithIgnoreCase (extension))
                found.add (file);

            return true;
        });
    }

    return found;
}

juce::String FolderSearch::findFileByName (const juce::StringArray& folders, const juce::String& fileName)
{
    if (fileName.isEmpty())
        return {};

    juce::String found;

    for (const auto& folder : folders)
    {
        // The walk returns false only when the visitor stopped it, which here means a match was
        // found.
        const bool finished = forEachFileBelow (folder, [&] (const juce::File& file)
        {
            if (! file.getFileName().equalsIgnoreCase (fileName))
                return true;

            found = file.getFullPathName();
            return false;
        });

        // Stops at the first match, so earlier folders in the list win.
        if (! finished)
            break;
    }

    return found;
}
