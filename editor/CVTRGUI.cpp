#include "editor/CVTRGUI.h"

namespace
{
    /** Shown instead of the face while the library holds no instrument. */
    class NoInstrumentsOverlay : public juce::Component
    {
    public:
        NoInstrumentsOverlay (int width, int height, std::function<void()> chooseFolder)
        {
            setBounds (0, 0, width, height);

            label.setText ("Cannot find any instruments.", juce::dontSendNotification);
            label.setJustificationType (juce::Justification::centred);
            label.setBounds (0, 0, width, height - 60);
            addAndMakeVisible (label);

            button.onClick = std::move (chooseFolder);
            addAndMakeVisible (button);
            button.centreWithSize (150, 30);
        }

        juce::Label label;
        juce::TextButton button { "Choose folder...", {} };
    };
}

//==============================================================================
CVTRGUI::CVTRGUI (PlayerHost& host)
    : juce::AudioProcessorEditor (host.asAudioProcessor()), owner (&host)
{
    // Registered before the load state is read below: a load that ends from now on tells us.
    owner->registerEditor (this);

    setSize (600, 250);

    skin = new CPlayerGUI (&owner->playerEngine(), this);
    skin->reportProblem = [this] (const juce::String& title, const juce::String& message) { showMessage (title, message); };
    addAndMakeVisible (skin);

    if (owner->libraryFiles().isEmpty())
        buildNoInstrumentsOverlay();

    loadingOverlay = std::make_unique<CLoadingComponent>();

    if (owner->isLoadRunning())
        loadingOverlay->showOver (*this);

    if (! owner->isLoadRunning() && owner->currentInstrumentPath().isNotEmpty())
        rebuildSkin();

    if (! owner->didLastLoadSucceed())
        owner->requestLoad (-1, owner->currentInstrumentPath());

    startTimer (midiInboxTimer, 20);
}

CVTRGUI::~CVTRGUI()
{
    // Withdraw before anything of ours is destroyed: from here on the audio callback and
    // the loading path leave this editor alone.
    owner->registerEditor (nullptr);
    processor.editorBeingDeleted (this);

    stopTimer (meterTimer);
    stopTimer (overlayDelayTimer);
    stopTimer (midiInboxTimer);
    cancelPendingUpdate();

    releaseHeldNotes();
    loadingOverlay.reset();

    // The face and the overlay belong to the editor through the component tree.
    for (int i = getNumChildComponents(); --i >= 0;)
        delete getChildComponent (i);

    skin = nullptr;
    noInstrumentsOverlay = nullptr;
}

void CVTRGUI::buildNoInstrumentsOverlay()
{
    noInstrumentsOverlay = new NoInstrumentsOverlay (getWidth(), getHeight(), [this] { locateInstrumentFolder(); });
    addAndMakeVisible (noInstrumentsOverlay);
    skin->setVisible (false);
}

void CVTRGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffd3d3d3));
}

void CVTRGUI::visibilityChanged()
{
    shownForMidi.store (isVisible(), std::memory_order_release);
}

void CVTRGUI::parentSizeChanged()
{
    // The wrapper holding us owns the plug-in's window. When it grows, the framework
    // repaints it while its window still has the old size, so that repaint covers only the
    // old area; the new area then waits for the window system's exposure, which on X11 can
    // sit unread in the connection's queue. The window has its new size by the time we
    // hear of it here: repaint the whole face.
    repaint();
}

void CVTRGUI::takeFaceSize (int width, int height)
{
    setSize (width, height);

   #if JUCE_LINUX || JUCE_BSD
    // The VST2 wrapper has the host resize its window and resizes its X window itself, but
    // leaves its own component (our parent) at the old size until the X server's configure
    // event comes back. A window painted from scratch before then (its first paint, or the
    // first after three idle seconds, when the framework drops its image) is set back to
    // that stale size by the framework, and the face stays clipped for good, though the
    // host shows the new size. Sizing the wrapper now keeps it, its window and the host in
    // step; the wrapper then asks the host once more for the same size.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST)
    {
        if (auto* wrapper = getParentComponent(); wrapper != nullptr && wrapper->isOnDesktop())
        {
            const auto needed = wrapper->getLocalArea (this, getLocalBounds());

            if (wrapper->getWidth() != needed.getWidth() || wrapper->getHeight() != needed.getHeight())
                wrapper->setSize (needed.getWidth(), needed.getHeight());
        }
    }
   #endif
}

//==============================================================================
void CVTRGUI::rebuildSkin()
{
    if (skin == nullptr)
        return;

    // The keys and note buttons about to go would never send their note-off.
    releaseHeldNotes();
    skin->loadLayout();

    // A face whose layout could never be read has no size: it then fills the window
    // (showing its background) instead of shrinking the editor to nothing.
    if (skin->getWidth() <= 0 || skin->getHeight() <= 0)
        skin->setBounds (0, 0, getWidth(), getHeight());

    skin->setTopLeftPosition (0, 0);
    takeFaceSize (skin->getWidth(), skin->getHeight());

    refreshSliders();
    refreshCombos();
    refreshButtons();
    refreshNameLabels();
    refreshGroupLabels();

    setResizable (false, false);
    startTimer (meterTimer, 50);
    skin->setVisible (true);

    if (noInstrumentsOverlay != nullptr)
        noInstrumentsOverlay->setVisible (false);
}

void CVTRGUI::releaseHeldNotes()
{
    controls.releaseHeldNotes ([this] (int midiChannel, int note)
    {
        if (skin != nullptr)
            skin->keyboardState.noteOff (midiChannel, note, 0.0f);
    });
}

void CVTRGUI::refreshAll()
{
    if (skin == nullptr)
        return;

    refreshSliders();
    refreshCombos();
    refreshButtons();
    refreshNameLabels();
    refreshGroupLabels();
}

void CVTRGUI::refreshFromEngine()
{
    handleAsyncUpdate();
}

void CVTRGUI::handleAsyncUpdate()
{
    if (owner->isLoadRunning() || skin == nullptr)
        return;

    refreshAll();
}

//==============================================================================
void CVTRGUI::setLoadingColour (juce::uint32 argb)
{
    loadingOverlay->setThemeColour (argb);
}

void CVTRGUI::showLoadingOverlay (int delayMs)
{
    if (delayMs != 0)
    {
        stopTimer (overlayDelayTimer);
        startTimer (overlayDelayTimer, delayMs);
    }
    else if (owner->isLoadRunning())
    {
        loadingOverlay->showOver (*this);
    }
}

void CVTRGUI::hideLoadingOverlay()
{
    loadingOverlay->hide();
    stopTimer (overlayDelayTimer);
}

void CVTRGUI::setLoadingProgress (float fraction)
{
    loadingOverlay->progress = (double) fraction;
}

void CVTRGUI::postLoadingProgress (float fraction)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CVTRGUI> (this), fraction]
    {
        if (safe != nullptr)
            safe->setLoadingProgress (fraction);
    });
}

//==============================================================================
void CVTRGUI::timerCallback (int timerId)
{
    switch (timerId)
    {
        case meterTimer:
            updateMeters();
            break;

        case overlayDelayTimer:
            if (owner->isLoadRunning())
                loadingOverlay->showOver (*this);

            stopTimer (overlayDelayTimer);
            break;

        case midiInboxTimer:
            drainMidiInbox();

            // Edits and refreshes that met the engine busy are not lost, only late.
            if (controls.retryRefused())
                refreshAll();

            break;

        default:
            break;
    }
}

void CVTRGUI::updateMeters()
{
    float peaks[PlayerHost::numPeakLevels];

    for (int i = 0; i < PlayerHost::numPeakLevels; ++i)
        peaks[i] = owner->takePeak (i);

    if (skin == nullptr)
        return;

    for (auto* meter : skin->meters)
    {
        const auto channel = (int) meter->getProperties()["2"];
        meter->setPeak (channel >= 1 && channel <= PlayerHost::numPeakLevels ? peaks[channel - 1] : 0.0f);
    }
}

//==============================================================================
void CVTRGUI::feedMidiFromAudioThread (const juce::MidiMessage& message, int) noexcept
{
    midiInbox.push (message.getRawData(), message.getRawDataSize());
}

void CVTRGUI::drainMidiInbox()
{
    midiInbox.drain ([this] (const juce::MidiMessage& message)
    {
        if (skin == nullptr)
            return;

        // The engine has played these already: the keyboard listener only shows them.
        feedingHostMidi = true;
        skin->keyboardState.processNextMidiEvent (message);
        feedingHostMidi = false;

        reflectMidi (message);
    });
}
