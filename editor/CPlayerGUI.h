#pragma once

#include "editor/CKnob.h"
#include "editor/LayoutReading.h"
#include "editor/CPlayerKeyboard.h"
#include "editor/RFader.h"
#include "editor/RLevelMeter.h"

#include <functional>

class CVTRGUI;

namespace vtr { class VInstrument; }

/** The player face: one component carrying every widget of the instrument's layout XML
    over its background picture. Widgets keep their layout attributes as component
    properties ("1" to "11", colour id + 100) for the editor's handlers to read.

    Message thread only. The lists own the widgets; `widgets` and the component tree only
    point to them. */
class CPlayerGUI : public juce::Component
{
public:
    /** An empty skin of size 0 x 0; the editor, when given, listens to the keyboard state
        now and to every widget built later. */
    CPlayerGUI (vtr::VInstrument* engine, CVTRGUI* editor);
    ~CPlayerGUI() override;

    /** Deletes every widget and rebuilds background, size, web address, pictures and
        widgets from the engine's layout. Reports unusable layouts itself (asynchronously)
        and never fails towards the caller. */
    void loadLayout();

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The work the face built last gives the framework (see GlyphLedger.h, PaintWork.h):
        its texts' glyph work and searches of drawn glyphs, and one paint of its widgets. */
    struct FaceCosts { int64_t glyphWork = 0, glyphCacheSearches = 0, paintWork = 0; };
    FaceCosts getFaceCosts() const noexcept;

    /** The 15 colour ids a layout may set, in the order they are offered. */
    static const juce::Array<int>& getSkinColourIds();

    /** How an unusable layout is reported: by default an asynchronous message box without
        icon, posted so that it never opens inside the caller (the editor's constructor). */
    std::function<void (const juce::String& title, const juce::String& message)> reportProblem;

    juce::MidiKeyboardState keyboardState;
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::ComboBox> combos;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    juce::Array<juce::Image> images;
    juce::Array<juce::Component*> widgets;
    juce::Image background;
    juce::String website;
    vtr::VInstrument* engine = nullptr;
    CVTRGUI* editor = nullptr;

private:
    juce::Component* createWidget (const juce::XmlElement&);
    void fillComboItems (juce::ComboBox&, const juce::XmlElement&);
    void readImages (juce::XmlElement& imagesElement);
    std::unique_ptr<juce::XmlElement> parseLayout (juce::String& problemTitle, juce::String& problem) const;

    void applyBounds (juce::Component&, const juce::XmlElement&, int defaultWidth, int defaultHeight);
    void applyJustification (juce::Component&, const juce::XmlElement&);
    void applyFont (juce::Component&, const juce::XmlElement&);
    void applyRange (juce::Component&, const juce::XmlElement&);
    void applyNoteNumber (juce::Component&, const juce::XmlElement&);
    void applyColours (juce::Component&, const juce::XmlElement&);
    void applyText (juce::Component&, const juce::XmlElement&);
    void applyFlag (juce::Component&, const juce::XmlElement&);
    void applyBinding (juce::Component&, const juce::XmlElement&);
    void applyFrameCount (juce::Component&, const juce::XmlElement&);

    juce::Image findImage (int number) const;
    void pruneUnusedImages();
    void clearWidgets();
    void discardWidget (juce::Component*);
    void reportWhatWasLeftOut();
    void removeAllWidgetChildren();

    juce::Image loadBackground();
    void applyThemeToLookAndFeel();

    vtr::layout::FaceBudget budget;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerGUI)
};
