/*
 * Builds the player face from the engine's layout XML. loadLayout parses and checks the text,
 * charges the skin's size and background to a budget, then walks the root's children in order. An
 * Images element is decoded into pictures, and every other element becomes a widget through
 * createWidget and the apply functions; each widget must then pass a paint-work check before it is
 * shown. Because widgets look up their pictures as they are built, a widget that comes before the
 * Images element finds none and gets a default picture or a grey knob. After the walk, pictures
 * that no widget names are dropped and anything left out is reported once.
 */
#include "editor/CPlayerGUI.h"

#include "editor/CControlMap.h"
#include "editor/CVTRGUI.h"
#include "editor/LayoutReading.h"
#include "editor/PaintWork.h"
#include "editor/TypefaceGlyphs.h"
#include "engine/RelaxedAccess.h"
#include "engine/VInstrument.h"
#include "resources/SkinImages.h"

namespace layout = vtr::layout;

namespace
{
    juce::Image builtInImage (const unsigned char* data, int size)
    {
        // Decoded once and shared while in use.
        return juce::ImageCache::getFromMemory (data, size);
    }

    // Tags are compared without regard to case; any other tag gets an invalid image, which callers
    // treat as no picture.
    juce::Image defaultImageFor (const juce::String& tag)
    {
        using namespace vtr::resources;

        if (tag.equalsIgnoreCase ("fader"))  return builtInImage (defaultFaderImage, defaultFaderImageSize);
        if (tag.equalsIgnoreCase ("meter"))  return builtInImage (defaultMeterImage, defaultMeterImageSize);
        if (tag.equalsIgnoreCase ("vu"))     return builtInImage (defaultVuImage, defaultVuImageSize);
        if (tag.equalsIgnoreCase ("Button")) return builtInImage (defaultButtonImage, defaultButtonImageSize);
        return {};
    }

    void postMessageBox (const juce::String& title, const juce::String& message)
    {
        // Posted: a box opened while a host is still creating the editor can hang or close
        // again in some wrappers.
        juce::MessageManager::callAsync ([title, message]
        {
            // No callback and no parent window: the box is only shown, and its result is ignored.
            juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message,
                                                         nullptr, nullptr);
        });
    }
}

//==============================================================================
CPlayerGUI::CPlayerGUI (vtr::VInstrument* engineToShow, CVTRGUI* editorToTell)
    : reportProblem (postMessageBox), engine (engineToShow), editor (editorToTell)
{
    // The editor sees notes from every keyboard through this one shared state; the destructor
    // removes it again.
    if (editor != nullptr)
        keyboardState.addListener (editor);

    // Calling it here makes sure the static id list has been built before any layout asks for it.
    getSkinColourIds();
    setOpaque (true);
}

CPlayerGUI::~CPlayerGUI()
{
    // The widgets are taken out of the component tree before their owning lists delete them.
    removeAllWidgetChildren();
    clearWidgets();

    if (editor != nullptr)
        keyboardState.removeListener (editor);
}

const juce::Array<int>& CPlayerGUI::getSkinColourIds()
{
    static const juce::Array<int> ids {
        juce::Slider::rotarySliderOutlineColourId, juce::Slider::rotarySliderFillColourId,
        juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId, juce::Label::textColourId,
        juce::MidiKeyboardComponent::whiteNoteColourId, juce::MidiKeyboardComponent::blackNoteColourId,
        juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::MidiKeyboardComponent::keyDownOverlayColourId,
        juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::ComboBox::textColourId,
        juce::ComboBox::outlineColourId, juce::ComboBox::buttonColourId, juce::ComboBox::arrowColourId,
        juce::ComboBox::backgroundColourId
    };

    return ids;
}

//==============================================================================
void CPlayerGUI::loadLayout()
{
    // Precondition: loadLayout reads the engine's layout and parameters and needs an engine.
    jassert (engine != nullptr);

    removeAllWidgetChildren();
    clearWidgets();
    layout::TypefaceGlyphs::beforeFace();

    juce::String problemTitle, problem;
    // On failure this returns null and leaves a title and a message for the report below.
    const auto root = parseLayout (problemTitle, problem);

    // The skin's own pixels (the editor's window holds that many) count against the same
    // budget as its pictures. A layout that can't be used leaves the size as it is.
    const auto width = root != nullptr ? layout::clampSide (layout::intAttribute (*root, "width", 600)) : getWidth();
    const auto height = root != nullptr ? layout::clampSide (layout::intAttribute (*root, "height", 250)) : getHeight();
    budget = {};
    // The cast comes before the multiplication, so the product of the two sides is worked out in
    // 64 bits.
    budget.pixels -= (int64_t) width * height;
    // The background is decoded after the skin's pixels have been charged, so it only gets the
    // pixels that remain; it is loaded even when the layout is unusable.
    background = loadBackground();

    if (root == nullptr)
    {
        reportProblem (problemTitle, problem);
        return;
    }

    // Only the size changes; the face keeps its position within the editor.
    setBounds (getX(), getY(), width, height);
    website = root->getStringAttribute ("website");

    // Children are handled in document order, so a picture is available only to widgets that come
    // after its Images element.
    for (auto* element : root->getChildIterator())
    {
        if (element->getTagName().equalsIgnoreCase ("Images"))
        {
            readImages (*element);
            continue;
        }

        // Widgets left out for their paint work count: each was built before it was weighed.
        if (widgets.size() + budget.widgetsDiscarded >= layout::maxWidgets)
            continue;

        // Unknown tags give null and are skipped without counting toward the widget limit.
        auto* widget = createWidget (*element);

        if (widget == nullptr)
            continue;

        // Bounds come first: applyFont caps a label's font by the label's height, and applyText
        // measures text against the widget. A knob resized by applyFrameCount ends up one frame in
        // size, whatever its width and height say.
        applyBounds (*widget, *element, 50, 50);
        applyJustification (*widget, *element);
        applyFont (*widget, *element);
        applyRange (*widget, *element);
        applyNoteNumber (*widget, *element);
        applyColours (*widget, *element);
        applyText (*widget, *element);
        applyFlag (*widget, *element);
        applyBinding (*widget, *element);
        applyFrameCount (*widget, *element);

        // The widget is weighed at its final size and settings; if it is refused, it is deleted
        // from its owning list and never enters the tree.
        if (! layout::admitPaintWork (*widget, getLocalBounds(), budget))
        {
            discardWidget (widget);
            continue;
        }

        widget->setVisible (true);
        // Appending at -1 puts later elements in front of earlier ones.
        addChildComponent (widget, -1);
        widgets.add (widget);
    }

    layout::TypefaceGlyphs::afterFace (budget.glyphs.differentCharacters());
    applyThemeToLookAndFeel();
    // This runs after every widget is built, because only then does it know which picture numbers
    // are still named.
    pruneUnusedImages();
    repaint();
    reportWhatWasLeftOut();
}

void CPlayerGUI::reportWhatWasLeftOut()
{
    // The face opens without what its budget couldn't hold, and says so once: the layout
    // itself is well formed, so not under the title of a layout that can't be read.
    const auto report = layout::describeWhatWasLeftOut (budget);

    // An empty title means that nothing was left out, and then no box is shown.
    if (report.title.isNotEmpty())
        reportProblem (report.title, report.message);
}

void CPlayerGUI::discardWidget (juce::Component* widget)
{
    // Each widget is held by one list, which deletes it.
    const auto removeFrom = [widget] (auto& list)
    {
        // Casts the widget to the list's element type; the contains check stops a list whose type
        // matches from claiming a widget it does not hold.
        auto* held = dynamic_cast<std::remove_pointer_t<decltype (list.getFirst())>*> (widget);
        // OwnedArray::removeObject deletes the object. The comma operator turns that into true, so
        // the chain of || stops at the first list that held the widget.
        return held != nullptr && list.contains (held) && (list.removeObject (held), true);
    };

    removeFrom (labels) || removeFrom (keyboards) || removeFrom (sliders) || removeFrom (combos)
        || removeFrom (buttons) || removeFrom (faders) || removeFrom (meters);
}

CPlayerGUI::FaceCosts CPlayerGUI::getFaceCosts() const noexcept
{
    return { budget.glyphs.spent(), budget.glyphs.cacheSearchesSpent(), budget.paintWork };
}

std::unique_ptr<juce::XmlElement> CPlayerGUI::parseLayout (juce::String& problemTitle, juce::String& problem) const
{
    const auto& text = engine->layoutXml;
    problemTitle = "Layout XML Format Error";

    // The size limit is checked on the raw bytes, before any conversion or parsing.
    if (text.size() > layout::maxLayoutBytes)
    {
        problem = "The layout is too large.";
        return {};
    }

    const auto source = layout::latin1ToString (text.data(), text.size());

    // The parser recurses once per nested element and builds every element it reads:
    // a text it would nest too deeply, build too much of, or scan without end is refused
    // before it gets there.
    problem = layout::layoutTextProblem (source);

    if (problem.isNotEmpty())
        return {};

    juce::XmlDocument document (source);
    auto root = document.getDocumentElement();

    if (root == nullptr)
    {
        problem = document.getLastParseError();
        return {};
    }

    // The root's tag must be Player in any case; otherwise the problem goes out under a different
    // title.
    if (! root->getTagName().equalsIgnoreCase ("Player"))
    {
        problemTitle = "Vantle Sampler Player";
        problem = "No Player Node found";
        return {};
    }

    return root;
}

juce::Image CPlayerGUI::loadBackground()
{
    // A missing or empty picture from the engine falls back to the built-in background.
    if (engine->imageSize <= 0 || engine->imageData == nullptr)
        return builtInImage (vtr::resources::defaultBackgroundImage, vtr::resources::defaultBackgroundImageSize);

    // A picture the budget refuses comes back invalid, and paint then draws only the theme colour.
    return layout::decodeBoundedImage (engine->imageData.get(), (size_t) engine->imageSize, budget);
}

void CPlayerGUI::readImages (juce::XmlElement& imagesElement)
{
    for (auto* element : imagesElement.getChildIterator())
    {
        // Every picture tried counts, decoded or refused.
        if (budget.pictures <= 0)
        {
            // Once the limit is reached, this picture and every later one is skipped, and the
            // budget records that something was left out.
            budget.exceeded = true;
            return;
        }

        const auto block = layout::decodeBase64Block (element->getAllSubText());

        // The text is read: let it go before the next picture is decoded.
        element->deleteAllChildElements();

        // A block that fails to decode is skipped without stopping the pictures after it.
        if (! block)
            continue;

        auto image = layout::decodeBoundedImage (block->getData(), block->getSize(), budget);

        if (! image.isValid())
            continue;

        if (auto* properties = image.getProperties())
            properties->set ("path", element->getTagName());

        images.add (image);
    }
}

void CPlayerGUI::applyThemeToLookAndFeel()
{
    const auto colour = vtr::loadRelaxed (engine->params.themeColour);

    // A colour whose alpha byte is zero leaves the menu colours alone: 0x00ff0000 is skipped,
    // while 0x80ff0000 is applied.
    if (colour <= 0xffffffu)
        return;

    // The default look-and-feel is shared by every editor of the module: the skin built
    // last decides the menu highlight of all of them.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (colour));
    // Full contrast gives text in black or white, whichever stands out more against the highlight.
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (colour).contrasting (1.0f));
}

//==============================================================================
juce::Component* CPlayerGUI::createWidget (const juce::XmlElement& element)
{
    const auto tag = element.getTagName();
    // Attribute "1" is the picture number; it is -1 when the attribute is absent.
    const auto imageNumber = layout::intAttribute (element, "1", -1);

    if (tag.equalsIgnoreCase ("Label"))
    {
        auto* label = labels.add (new juce::Label());

        // The editor gets this label's mouse events; false means events from the label's children
        // are not included.
        if (editor != nullptr)
            label->addMouseListener (editor, false);

        return label;
    }

    if (tag.equalsIgnoreCase ("keyboard"))
        return keyboards.add (new CPlayerKeyboard (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard));

    if (tag.equalsIgnoreCase ("knob"))
    {
        juce::Slider* slider = nullptr;

        // Without a picture number the knob is a plain rotary slider set up the same way as CKnob.
        // With a number, a CKnob whose picture is not found keeps no strip and paints its grey
        // face.
        if (imageNumber == -1)
        {
            slider = new juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            slider->setRange (0.0, 1.0, 0.0);
        }
        else
        {
            auto* knob = new CKnob();
            knob->setImage (findImage (imageNumber));
            // The number is kept in property "1" so pruneUnusedImages keeps the picture alive.
            knob->getProperties().set ("1", imageNumber);
            slider = knob;
        }

        sliders.add (slider);

        if (editor != nullptr)
            slider->addListener (editor);

        return slider;
    }

    if (tag.equalsIgnoreCase ("Combo"))
    {
        auto* combo = combos.add (new juce::ComboBox());
        // fillComboItems sets the binding itself, because the items depend on it; applyBinding
        // runs again later with the same result.
        fillComboItems (*combo, element);

        if (editor != nullptr)
            combo->addListener (editor);

        return combo;
    }

    if (tag.equalsIgnoreCase ("Button"))
    {
        juce::Button* button = nullptr;

        if (imageNumber == -1)
        {
            button = new juce::TextButton();
        }
        else
        {
            auto* imageButton = new juce::ImageButton ("button");
            auto picture = findImage (imageNumber);

            if (! picture.isValid())
                picture = defaultImageFor ("Button");

            // The picture holds two states side by side: a 120 x 40 picture gives a 60 x 40 normal
            // image on the left and a 60 x 40 pressed image on the right.
            const auto half = picture.getWidth() / 2;
            const auto normal = picture.getClippedImage ({ 0, 0, half, picture.getHeight() });
            const auto down = picture.getClippedImage ({ half, 0, half, picture.getHeight() });
            const juce::Colour clear (0x00000000);
            imageButton->setImages (true, false, true, normal, 1.0f, clear, {}, 1.0f, clear, down, 1.0f, clear, 0.0f);
            imageButton->getProperties().set ("1", imageNumber);
            button = imageButton;
        }

        buttons.add (button);

        if (editor != nullptr)
            button->addListener (editor);

        return button;
    }

    if (tag.equalsIgnoreCase ("fader"))
    {
        auto* fader = faders.add (new RFader());
        auto picture = findImage (imageNumber);
        fader->setImage (picture.isValid() ? picture : defaultImageFor (tag));
        fader->getProperties().set ("1", imageNumber);
        fader->setValue (1.0f, true, true);
        // Faders report to the editor through this pointer and not through a slider listener.
        fader->delegate = editor;
        return fader;
    }

    if (tag.equalsIgnoreCase ("meter") || tag.equalsIgnoreCase ("vu"))
    {
        auto picture = findImage (imageNumber);

        if (! picture.isValid())
            picture = defaultImageFor (tag);

        // A vu tag gives an RVUMeter, held in the same list as plain meters, so applyRange and
        // applyFrameCount can still tell the two apart by type.
        RLevelMeter* meter = tag.equalsIgnoreCase ("vu") ? new RVUMeter (picture) : new RLevelMeter (picture);
        meters.add (meter);
        meter->getProperties().set ("1", imageNumber);
        return meter;
    }

    return nullptr;
}

void CPlayerGUI::fillComboItems (juce::ComboBox& combo, const juce::XmlElement& element)
{
    applyBinding (combo, element);

    // A combo without binding code "2" looks up a void value.
    const auto items = CControlMap::getComboItems (combo.getProperties()["2"]);

    for (int i = 0; i < items.size(); ++i)
        combo.addItem (items[i], i + 1);
}

//==============================================================================
juce::Image CPlayerGUI::findImage (int number) const
{
    // Returns the first picture whose path reads as the number, or an invalid image when none
    // does.
    for (const auto& image : images)
        if (auto* properties = image.getProperties())
            if (layout::readInt ((*properties)["path"].toString()) == number)
                return image;

    return {};
}

void CPlayerGUI::pruneUnusedImages()
{
    const auto named = [this] (int n)
    {
        const auto uses = [n] (const juce::Component* c)
        {
            const auto& value = c->getProperties()["1"];
            // The void check matters: a widget without "1" would otherwise read as 0 and keep
            // picture number 0 alive.
            return ! value.isVoid() && (int) value == n;
        };

        // Only sliders, buttons, meters and faders are asked; labels, combos and keyboards never
        // carry a picture number.
        return std::any_of (sliders.begin(), sliders.end(), uses) || std::any_of (buttons.begin(), buttons.end(), uses)
            || std::any_of (meters.begin(), meters.end(), uses) || std::any_of (faders.begin(), faders.end(), uses);
    };

    // The unused pictures are collected first and removed afterwards, so the array is not changed
    // while it is being walked.
    juce::Array<juce::Image> unused;

    for (const auto& image : images)
        if (auto* properties = image.getProperties())
            if (! named (layout::readInt ((*properties)["path"].toString())))
                unused.add (image);

    for (const auto& image : unused)
        images.removeFirstMatchingValue (image);
}

void CPlayerGUI::removeAllWidgetChildren()
{
    // Removing from the last child down keeps the remaining indices valid; the widgets themselves
    // are not deleted here.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);
}

void CPlayerGUI::clearWidgets()
{
    // The non-owning widgets list is cleared first; the owning lists then delete the widgets, and
    // the pictures go as well.
    widgets.clear();
    sliders.clear();
    combos.clear();
    buttons.clear();
    images.clear();
    labels.clear();
    keyboards.clear();
    faders.clear();
    meters.clear();
}

//==============================================================================
void CPlayerGUI::paint (juce::Graphics& g)
{
    // Without an engine the face falls back to the editor's light grey.
    const auto theme = engine != nullptr ? vtr::loadRelaxed (engine->params.themeColour) : 0xffd3d3d3u;

    // The skin is opaque: a translucent theme colour shows the editor's grey through it
    // rather than whatever was on screen before.
    if ((theme >> 24) != 0xff)
        g.fillAll (juce::Colour (0xffd3d3d3));

    g.fillAll (juce::Colour (theme));

    // The background is stretched over the whole face without keeping its proportions.
    if (background.isValid())
        g.drawImageWithin (background, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::stretchToFit);
}

void CPlayerGUI::mouseDoubleClick (const juce::MouseEvent&)
{
}
