#pragma once

/*  Fixtures for the processor's library, settings and loading tests: a private home
    folder per test (the settings file lives there), instrument and WAVE files written by
    the tests, and waits that keep the message loop running while the loader works. */

#include "plugin/CVTR.h"
#include "plugin/PluginSettings.h"
#include "support/MonoWave.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace vtr::plugintest
{

/** A fresh folder that is removed with everything below it. */
struct TempFolder
{
    TempFolder()
    {
        root.createDirectory();
    }

    ~TempFolder()
    {
        root.deleteRecursively();
    }

    juce::File operator/ (const juce::String& relative) const  { return root.getChildFile (relative); }
    juce::String path() const                                  { return root.getFullPathName(); }

    juce::File root { juce::File::createTempFile ("vtrlib") };
};

/** Points HOME and XDG_CONFIG_HOME at a fresh folder for the lifetime of the object, so
    the settings file a processor reads and writes is the test's own. */
class ScopedHome
{
public:
    ScopedHome()
        : previousHome (get ("HOME")), previousConfig (get ("XDG_CONFIG_HOME"))
    {
        ::setenv ("HOME", home.path().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home / ".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        restore ("HOME", previousHome);
        restore ("XDG_CONFIG_HOME", previousConfig);
    }

    juce::File settingsFile() const { return home / ".config/Vantle Sampler Player/pluginsettings.dat"; }

    TempFolder home;

private:
    static std::string get (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? value : std::string ("\x01");
    }

    static void restore (const char* name, const std::string& value)
    {
        if (value == "\x01")
            ::unsetenv (name);
        else
            ::setenv (name, value.c_str(), 1);
    }

    std::string previousHome, previousConfig;
};

/** Runs the message loop until pred holds or timeoutMs has passed; returns pred(). */
inline bool pumpUntil (const std::function<bool()>& pred, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

/** Waits for every queued load of the processor to end. */
inline bool waitForLoads (CVTR& processor, int timeoutMs = 10000)
{
    return pumpUntil ([&] { return ! processor.loading(); }, timeoutMs);
}

//==============================================================================
constexpr int rampFrames = 2000, rampStep = 3;

/** The value a ramp of `first` renders at frame n (played at its root key). */
inline float rampValue (int first, int frame)
{
    return (float) (first + rampStep * frame) / 32768.0f;
}

/** An embedded instrument of one active group holding one ramp starting at `first`,
    on output pair `outputPair`. */
inline test::VtnInstrument rampInstrument (const std::string& name, int first = 1000,
                                           const std::string& author = "Tester", int outputPair = 0)
{
    test::VtnInstrument inst;
    inst.name = name;
    inst.author = author;
    test::VtnGroup group;
    group.name = "Main";
    group.params.active = 1;
    group.params.outputPair = outputPair;
    group.samples.push_back (test::rampSample (name + ".wav", rampFrames, (int16_t) first, (int16_t) rampStep));
    inst.groups = { group };
    return inst;
}

inline juce::File writeInstrument (const juce::File& file, const test::VtnInstrument& inst)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (test::writeFile (file.getFullPathName().toStdString(), test::encodeVtn (inst)));
    return file;
}

/** An instrument whose samples are WAVE files named by the given stored paths. */
inline test::VtnInstrument wavePathInstrument (const std::string& name, const std::vector<std::string>& samplePaths)
{
    test::VtnInstrument inst;
    inst.name = name;
    inst.embedded = false;
    test::VtnGroup group;
    group.params.active = 1;

    for (const auto& path : samplePaths)
    {
        test::VtnSample sample;
        sample.path = path;
        sample.zone = test::plainZone (60, 0);
        group.samples.push_back (sample);
    }

    inst.groups = { group };
    return inst;
}

/** A 16-bit mono WAVE file of `frames` frames. */
inline juce::File writeWave (const juce::File& file, int frames = 100)
{
    file.getParentDirectory().createDirectory();
    const auto bytes = vtr::test::mono16Wave (frames, [] (int i) { return i * 10; });
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

/** Stores folderList as the instrument folder in the settings file, as an earlier run
    would have left it. */
inline void storeInstrumentFolder (const juce::String& folderList)
{
    auto settings = PluginSettings::open();
    settings->setValue (CVTR::instrumentFolderKey(), folderList);
    EXPECT_TRUE (settings->save());
}

/** Renders one block with a note-on of `key` at sample 0, the way a host wrapper calls
    the processor (under its callback lock, silent while suspended). */
inline juce::AudioBuffer<float> renderNote (CVTR& processor, int key, int numSamples = 64)
{
    juce::AudioBuffer<float> buffer (32, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), 0);

    const juce::ScopedLock callback (processor.getCallbackLock());

    if (! processor.isSuspended())
        processor.processBlock (buffer, midi);

    return buffer;
}

/** Holds a lock on a thread of its own from construction until release() (or its end),
    as a loader job or a host call holding the engine would. */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder ([this, &lock]
          {
              const juce::ScopedLock held (lock);
              isHeld = true;

              while (! released)
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
          })
    {
        while (! isHeld)
            std::this_thread::yield();
    }

    ~LockHeldElsewhere() { release(); }

    void release()
    {
        released = true;

        if (holder.joinable())
            holder.join();
    }

private:
    std::atomic<bool> isHeld { false }, released { false };
    std::thread holder;
};

/** The message box open on the desktop now, or null. */
inline juce::AlertWindow* openAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;

    return nullptr;
}

/** Clicks a message box's button, as a user closing it. */
inline void dismiss (juce::AlertWindow& box)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            return button->triggerClick();
}

/** Notes the processor telling the host of a change, as the end of every load does. */
struct HostDisplayUpdates : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { seen = true; }
    bool seen = false;
};

/** A processor whose library is the given folder list, its first load finished, also on
    the message thread: the end of a load rebuilds an open editor's face there, and must
    not land in the middle of a test's later steps. */
inline std::unique_ptr<CVTR> processorFor (const juce::String& folderList)
{
    storeInstrumentFolder (folderList);
    auto processor = std::make_unique<CVTR>();
    HostDisplayUpdates updates;
    processor->addListener (&updates);
    EXPECT_TRUE (pumpUntil ([&] { return ! processor->loading() && (updates.seen || processor->getNumPrograms() == 0); }));
    processor->removeListener (&updates);
    return processor;
}

} // namespace vtr::plugintest
