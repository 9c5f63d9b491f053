#pragma once

#include "editor/LayoutReading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace vtr::layout
{

/** The work one paint of a face's widgets gives the renderer. The number of widgets and
    the size of each are bounded, but widgets may lie one over the other, each painting
    its whole area. One unit is about 0.45 ns, one pixel filled with a colour; each kind
    of widget is charged for the pixels and the lines of it that show on the face, by the
    time bench_FacePaintBench measures (JUCE 7.0.5, one core of a shared x86-64 machine). */
namespace paintWork
{
    /** Plain knobs, faders, meters and keyboards: 0.2 to 0.45 ns a pixel, up to 25 ns a
        line. */
    constexpr int64_t perPixelFilled = 1;
    constexpr int64_t perLineFilled = 64;
    /** Labels: as much a pixel, 134 ns a line (their outline); with a text, whose glyphs
        the renderer draws pixel by pixel, 3.2 us a glyph of 32 pixels. */
    constexpr int64_t perLineOfLabel = 320;
    constexpr int64_t perPixelOfLabelText = 8;
    /** Text buttons, combo boxes and image buttons (their picture scaled to the button):
        1.1 to 1.2 ns a pixel, 270 to 290 ns a line (their rounded outline). */
    constexpr int64_t perPixelShaded = 3;
    constexpr int64_t perLineShaded = 640;
    /** A knob's frame, drawn from its strip: 7.6 ns a pixel. */
    constexpr int64_t perPixelOfKnobFrame = 16;
    /** What every widget may paint whatever the others took (256 x 256 pixels filled, a
        knob frame of 64 x 64): widgets of ordinary size after a stack of large ones still
        show. 4,000 widgets add at most a quarter to the limit below. */
    constexpr int64_t allowancePerWidget = int64_t (1) << 16;
}

/** Paint work the widgets of one face may give each paint of it: 2^30 units, about half
    a second. That is 64 times the largest face filled, or 1,000 knobs of 256 x 256
    frames; a stack of 3,999 knobs covering the largest face took minutes, and 4,000
    labels of 16 x 4096 seconds a paint. */
constexpr int64_t maxPaintWorkPerFace = int64_t (1) << 30;

/** The units of one paint of `widget` where it lies on a face of `faceBounds`. */
int64_t paintWorkOf (const juce::Component& widget, juce::Rectangle<int> faceBounds);

/** How `widget` draws its text: a label in its own font, in the lines of it its height
    holds; a text button in the look-and-feel's, sized by its height, in two lines at
    most; a picture button and the other widgets none. */
TextLook textLookOf (const juce::Component& widget);

/** Charges the budget for `widget` on a face of `faceBounds`, beyond its allowance; false,
    with the budget marked, when what a paint of the face may take can't hold it: the
    widget is to be left out. Widgets painted one over the other each paint their whole
    area at every paint of the face. */
bool admitPaintWork (const juce::Component& widget, juce::Rectangle<int> faceBounds, FaceBudget& budget);

} // namespace vtr::layout
