#pragma once

#include "plugin/MessageThreadLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class SettingsFile;

/** Finds the samples an instrument names but that are not where it says, while the
    instrument loads: below the sample's own folder, then below the folder the user last
    pointed to (the instrument folder until then), and last by asking the user for a
    folder, which is remembered in the settings file.

    Threads:
    - locate: the loader thread. It hands the search to the message thread and waits for
      the answer; a closed link or a withdrawn question answers "not found".
    - resolve, the searches and the folder question: the message thread.
    - withdraw: any thread. Answers a waiting question "not found" at once and closes
      the folder chooser it opened, so a newer load need not wait for the user. */
class SampleLocator
{
public:
    SampleLocator (std::shared_ptr<MessageThreadLink> link, SettingsFile& settings,
                   std::function<juce::String()> instrumentFolder);
    ~SampleLocator();

    /** Loader thread: writes the full path found (at most 511 bytes and a zero) into
        answer, or leaves it empty. Nothing is asked when stillWanted says no, and a
        question is withdrawn by withdraw() once stillWanted has turned false. */
    void locate (const std::string& samplePath, char answer[512], const std::function<bool()>& stillWanted = {});

    /** Message thread: searches, then asks; onResolved gets the full path found, or an
        empty string. */
    void resolve (const juce::String& samplePath, std::function<void (const juce::String&)> onResolved);

    /** Answers every waiting question "not found" and closes an open chooser. */
    void withdraw();

    /** Closes an open chooser. Message thread. */
    void closeChooser();

    /** True while the loader waits for an answer from the message thread. Any thread. */
    bool isWaitingForAnswer() const noexcept { return questionsWaiting.load() > 0; }

    /** The full path of the first file named fileName (letter case ignored) below the
        folders of the list, or an empty string. */
    static juce::String findFileInFolders (const juce::String& folderList, const juce::String& fileName);

    /** Whether windows can be shown at all (an X server is reachable). Message thread. */
    static bool isDisplayAvailable();

    /** How the user is asked for a sample folder: title, starting folder, and what to do
        with the folder chosen (an empty File when cancelled). By default an asynchronous
        directory chooser, or "cancelled" at once when there is no display. Message thread. */
    using FolderQuestion = std::function<void (const juce::String& title, const juce::File& startFolder,
                                               std::function<void (const juce::File&)> onChosen)>;
    FolderQuestion askForSampleFolder;

private:
    void askWithChooser (const juce::String& title, const juce::File& startFolder,
                         std::function<void (const juce::File&)> onChosen);

    std::shared_ptr<MessageThreadLink> messageLink;
    SettingsFile& settings;
    std::function<juce::String()> instrumentFolder;
    std::unique_ptr<juce::FileChooser> chooser;
    std::atomic<int> questionsWaiting { 0 };

    JUCE_DECLARE_NON_COPYABLE (SampleLocator)
};
