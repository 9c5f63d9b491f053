#pragma once

#include "editor/GlyphLedger.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>

/** How the values of a player layout are read, and the bounds that keep a layout from an
    instrument file (untrusted: anyone can share one) from harming the editor. */
namespace vtr::layout
{

/** Largest side of the skin and of a widget, in pixels. */
constexpr int maxSide = 4096;
/** Most pixels one decoded picture may hold, and the skin's own area and all pictures of
    one layout together (the background included): 24 M pixels are 96 MB of ARGB. */
constexpr int64_t maxPixelsPerImage = 8 * 1024 * 1024;
constexpr int64_t maxPixelsPerLayout = 24 * 1024 * 1024;
/** Longest layout text, deepest element nesting, most elements, attributes and text
    elements the parser may build (each costs about 100 bytes), most widgets and pictures. */
constexpr size_t maxLayoutBytes = 32 * 1024 * 1024;
constexpr int maxNestingDepth = 200;
constexpr int64_t maxLayoutNodes = 200000;
constexpr int maxWidgets = 4000;
constexpr int maxImages = 512;
/** Largest encoded picture, in bytes. */
constexpr int maxImageFileBytes = 32 * 1024 * 1024;
/** Work all pictures of one layout may take to decode (see picture::Decoded::work): their
    pixels, and the scans of multi-scan JPEGs, which each read the picture again. This is
    32 passes over the most pixels a layout may hold, well under a second. */
constexpr int64_t maxDecodeWorkPerLayout = 32 * maxPixelsPerLayout;
/** Longest text of a label or button: more than any face shows. Longer texts are cut. */
constexpr int maxWidgetTextChars = 4096;
/** Most text of all labels and buttons of one face together: each is laid out and drawn
    glyph by glyph whenever the face is drawn, and every widget holding the longest text
    took seconds. Texts beyond it are cut (to nothing once it is spent). */
constexpr int64_t maxFaceTextChars = 256 * 1024;

/** The leading decimal number as the C library's atoi reads it (leading white space, an
    optional sign, digits up to the first non-digit); 0 without digits. Values beyond the
    int range saturate instead of overflowing. */
int readInt (const juce::String& text) noexcept;

/** True when an optional sign after leading white space is followed by a digit. */
bool hasLeadingNumber (const juce::String& text) noexcept;

/** True when the first character after leading white space is 1, t, T, y or Y. */
bool readBool (const juce::String& text) noexcept;

/** Hexadecimal ARGB: non-hexadecimal characters are skipped and the last eight digits count. */
juce::uint32 readColour (const juce::String& text) noexcept;

/** An integer attribute, or `fallback` when the element doesn't have it. */
int intAttribute (const juce::XmlElement& element, const char* name, int fallback);

/** A pixel size read from the layout: negative counts as 0, and no side exceeds maxSide. */
int clampSide (int value) noexcept;
/** A pixel position: kept within +-maxSide. */
int clampPosition (int value) noexcept;

/** Every byte of the text is one character (ISO 8859-1), whatever the XML declaration says. */
juce::String latin1ToString (const char* data, size_t size);

/** The work (in the units of the layout check) a text of this many bytes may give the XML
    parser: a few readings of every character, and about a second of work beyond them. */
int64_t layoutWorkLimit (size_t textBytes) noexcept;

/** Why a layout text mustn't be handed to the XML parser (nested too deeply, too many
    elements, more work than layoutWorkLimit, entity declarations); empty when it may. */
juce::String layoutTextProblem (const juce::String& text);

/** Decodes the text form of a memory block ("<byte count>.<6-bit characters>"), refusing
    byte counts that are not positive, exceed maxImageFileBytes or more than the
    characters can hold. */
std::optional<juce::MemoryBlock> decodeBase64Block (const juce::String& text);

/** What building one face may still spend on its pictures: the pixels they and the skin
    hold, the work of decoding them, and how many may be tried (refused ones count); on
    the texts of its widgets; and on painting its widgets. */
struct FaceBudget
{
    int64_t pixels = maxPixelsPerLayout;
    int64_t decodeWork = maxDecodeWorkPerLayout;
    int pictures = maxImages;
    /** What the face's label and button texts may still hold. */
    int64_t textChars = maxFaceTextChars;
    /** The glyph work of the texts admitted so far. */
    GlyphLedger glyphs;
    /** The paint work of the widgets built so far (see PaintWork.h), and how many widgets
        were left out for it. */
    int64_t paintWork = 0;
    int widgetsDiscarded = 0;
    /** Set when a picture was refused for one of these bounds rather than for damage. */
    bool exceeded = false;
    /** Set when a text was cut for its glyph work, or a widget left out for its paint work. */
    bool textsCut = false, widgetsLeftOut = false;
};

/** Name of the property that holds how many characters of an instrument or group name a
    label bound to one may show: texts the editor gives labels later are bounded, with the
    face's other texts, when the face is built. */
constexpr const char* nameTextRoomProperty = "nameTextRoom";

/** Sets aside room in the budget's texts for a label that shows the instrument's or group
    names (which come from the instrument file and can be long), up to maxWidgetTextChars;
    the characters set aside. */
int reserveNameTextRoom (FaceBudget& budget);

/** What a face was built without for its budget, told the user once: a title naming
    what was left out (pictures, texts, widgets), and a message saying why and what would
    show. An empty title when the face holds everything. */
struct LeftOutReport { juce::String title, message; };
LeftOutReport describeWhatWasLeftOut (const FaceBudget&);

/** Decodes a PNG, JPEG or GIF file within the bounds above and within the budget, which
    it then reduces by the pixels decoded and the work done; a null image for anything
    else. */
juce::Image decodeBoundedImage (const void* data, size_t size, FaceBudget& budget);

/** A label's or button's text as the face shows it: cut to maxWidgetTextChars, to what
    the budget's texts may still hold, which it then reduces by the text's length, and to
    what the face may still give the typefaces, drawn as `look` says (see GlyphLedger.h;
    the budget is marked when that cuts it). */
juce::String boundedWidgetText (const juce::String& text, FaceBudget& budget, const TextLook& look = {});

} // namespace vtr::layout
