// How the player face applies a widget's layout attributes to it: its place and size, font,
// range, note, colours, text, flag, control binding and frame count.
#include "editor/CPlayerGUI.h"

#include "editor/LayoutReading.h"
#include "editor/PaintWork.h"

namespace layout = vtr::layout;

namespace
{
    // Returns null for a missing attribute, so callers can tell absent from empty; the pointer
    // stays valid only while the element lives.
    const juce::String* attribute (const juce::XmlElement& e, const char* name)
    {
        return e.hasAttribute (name) ? &e.getStringAttribute (name) : nullptr;
    }

    template <typename T>
    T* as (juce::Component& c) { return dynamic_cast<T*> (&c); }
}

void CPlayerGUI::applyBounds (juce::Component& widget, const juce::XmlElement& e, int defaultWidth, int defaultHeight)
{
    // Missing x and y default to 0, and missing sides default to the size the caller passes; every
    // value is clamped first.
    widget.setBounds (layout::clampPosition (layout::intAttribute (e, "x", 0)),
                      layout::clampPosition (layout::intAttribute (e, "y", 0)),
                      layout::clampSide (layout::intAttribute (e, "width", defaultWidth)),
                      layout::clampSide (layout::intAttribute (e, "height", defaultHeight)));
}

void CPlayerGUI::applyJustification (juce::Component& widget, const juce::XmlElement& e)
{
    if (auto* label = as<juce::Label> (widget))
    {
        // Only labels use "5"; the integer is taken directly as justification flags, and 0 when
        // absent.
        const auto flags = layout::intAttribute (e, "5", 0);
        label->setJustificationType (juce::Justification (flags));
        label->getProperties().set ("5", flags);
    }
}

void CPlayerGUI::applyFont (juce::Component& widget, const juce::XmlElement& e)
{
    const auto* nameText = attribute (e, "6");
    const auto name = nameText != nullptr ? *nameText : juce::Font::getDefaultSansSerifFontName();
    const auto* heightText = attribute (e, "7");
    const auto height = heightText != nullptr ? heightText->getDoubleValue() : 12.0;

    if (auto* label = as<juce::Label> (widget))
    {
        // A font more than twice as tall as its label shows a slice of each glyph, and the
        // renderer keeps every glyph it draws at the font's whole height: glyphs 10,000
        // pixels tall took gigabytes.
        const auto tallest = std::max (0.1, std::min (10000.0, 2.0 * widget.getHeight()));
        const auto limited = std::isfinite (height) ? juce::jlimit (0.1, tallest, height) : 12.0;
        label->setFont (juce::Font (name, (float) limited, juce::Font::plain));
    }

    // The raw name and the unclamped height are stored for every widget type, labels or not.
    widget.getProperties().set ("6", name);
    widget.getProperties().set ("7", height);
}

void CPlayerGUI::applyRange (juce::Component& widget, const juce::XmlElement& e)
{
    const auto* text = attribute (e, "4");

    if (text == nullptr || text->isEmpty())
        return;

    const auto comma = text->indexOfChar (',');
    const auto a = layout::readInt (comma >= 0 ? text->substring (0, comma) : *text);
    // Text without a comma gives b = 0, so "48" on a keyboard offers keys 0 to 48.
    const auto b = comma >= 0 ? layout::readInt (text->substring (comma + 1)) : 0;

    if (auto* keyboard = as<CPlayerKeyboard> (widget))
    {
        // A range given backwards offers the same keys as the right way round.
        const auto low = juce::jlimit (0, 127, a), high = juce::jlimit (0, 127, b);
        // Both "36,96" and "96,36" offer keys 36 to 96; values beyond 0..127 are first pulled to
        // the nearest end.
        keyboard->setAvailableRange (juce::jmin (low, high), juce::jmax (low, high));
    }
    else if (auto* vu = as<RVUMeter> (widget))
    {
        // For example, "-60,6" gives a floor of -60 dB and a maximum of 6 dB.
        vu->setFloorDb ((float) a);
        vu->setMaxDb ((float) b);
    }

    // The original text is stored even for widgets that make no use of it.
    widget.getProperties().set ("4", *text);
}

void CPlayerGUI::applyNoteNumber (juce::Component& widget, const juce::XmlElement& e)
{
    const auto* text = attribute (e, "10");

    if (as<juce::Button> (widget) == nullptr || text == nullptr || text->isEmpty())
        return;

    const auto note = layout::readInt (*text);
    // Only buttons use a note; a text that reads as 0 becomes note 60.
    widget.getProperties().set ("10", note == 0 ? 60 : note);
}

void CPlayerGUI::applyColours (juce::Component& widget, const juce::XmlElement& e)
{
    for (const auto id : getSkinColourIds())
    {
        // A colour's attribute name is the decimal text of its id plus 100; the colour is stored
        // back as a hex string.
        const auto name = juce::String (id + 100);

        if (! e.hasAttribute (name))
            continue;

        const auto colour = layout::readColour (e.getStringAttribute (name));
        widget.setColour (id, juce::Colour (colour));
        widget.getProperties().set (name, juce::String::toHexString ((int) colour));
    }
}

void CPlayerGUI::applyText (juce::Component& widget, const juce::XmlElement& e)
{
    // The text is charged to the face's budget and measured with this widget's look, so the fonts
    // must already be set.
    const auto text = layout::boundedWidgetText (e.getStringAttribute ("8"), budget, layout::textLookOf (widget));

    if (auto* button = as<juce::Button> (widget))
    {
        button->setButtonText (text);
    }
    else if (auto* label = as<juce::Label> (widget))
    {
        label->setText (text, juce::dontSendNotification);

        // The editor shows the instrument's name, the selected group's or the active
        // groups' names in such a label later: their room is set aside with the face's
        // other texts now.
        const auto* code = attribute (e, "2");
        // Code 2 must start with a number; only the codes 1 to 3 set aside room for a name.
        const auto number = code != nullptr && layout::hasLeadingNumber (*code) ? layout::readInt (*code) : 0;

        if (number >= 1 && number <= 3)
            label->getProperties().set (layout::nameTextRoomProperty, layout::reserveNameTextRoom (budget));
    }

    widget.getProperties().set ("8", text);
}

void CPlayerGUI::applyFlag (juce::Component& widget, const juce::XmlElement& e)
{
    const auto* text = attribute (e, "3");
    // A missing flag counts as false. A true flag makes a button toggle, shows note names on a
    // keyboard, sets fade mode on a meter or a vu, and makes a fader horizontal.
    const auto flag = text != nullptr && layout::readBool (*text);

    if (auto* button = as<juce::Button> (widget))
        button->setClickingTogglesState (flag);
    else if (auto* keyboard = as<CPlayerKeyboard> (widget))
        keyboard->setShowNoteNames (flag);
    else if (auto* meter = as<RLevelMeter> (widget))
        meter->setFadeMode (flag);
    else if (auto* fader = as<RFader> (widget))
        fader->setVertical (! flag);

    widget.getProperties().set ("3", flag);
}

void CPlayerGUI::applyBinding (juce::Component& widget, const juce::XmlElement& e)
{
    auto& properties = widget.getProperties();

    if (const auto* code = attribute (e, "2"); code != nullptr && code->isNotEmpty())
    {
        const auto number = layout::readInt (*code);

        // Only a code that starts with a number and is not negative is stored as a number; any
        // other code, such as "-3" or a word, is kept as text.
        if (layout::hasLeadingNumber (*code) && number >= 0)
        {
            properties.set ("2", number);

            if (auto* keyboard = as<CPlayerKeyboard> (widget))
                keyboard->setMidiChannel (juce::jlimit (1, 16, number));
        }
        else
        {
            properties.set ("2", *code);
        }
    }

    const auto mask = e.getStringAttribute ("9", "-1");

    // Mask "9" is stored only when it is present and is not "-1".
    if (mask != "-1")
        properties.set ("9", mask);
}

void CPlayerGUI::applyFrameCount (juce::Component& widget, const juce::XmlElement& e)
{
    const auto count = layout::intAttribute (e, "11", 0);

    if (count == 0)
        return;

    // A vu needs at least 2 frames and a knob at least 1; the knob also ignores the count when it
    // has no strip, and when it takes the count it resizes to one frame. The count is stored
    // whatever the widget.
    if (auto* vu = as<RVUMeter> (widget); vu != nullptr && count > 1)
        vu->setFrameCount (count);
    else if (auto* knob = as<CKnob> (widget); knob != nullptr && count > 0)
        knob->setFrameCount (count);

    widget.getProperties().set ("11", count);
}
