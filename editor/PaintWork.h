#pragma once

#include "editor/LayoutReading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace vtr::layout
{

/** The work one paint of a face's widgets gives the renderer. The number of widgets and
    the size of each are bounded, but widgets may lie one over the other, each painting
    its whole area. One unit is one pixel filled with a colour; other kinds of painting
    cost more per pixel of the widget's visible area (bench_FacePaintBench times them). */
namespace paintWork
{
    /** Labels, plain knobs, faders, meters and keyboards: 0.2 to 0.45 ns a pixel. */
    constexpr int64_t perPixelFilled = 1;
    /** Text buttons, combo boxes and image buttons (their picture scaled to the button):
        1.1 to 1.2 ns. */
    constexpr int64_t perPixelShaded = 3;
    /** A knob's frame, drawn from its strip: 7.6 ns. */
    constexpr int64_t perPixelOfKnobFrame = 16;
    /** What every widget may paint whatever the others took (256 x 256 pixels filled, a
        knob frame of 64 x 64): widgets of ordinary size after a stack of large ones still
        show. 4,000 widgets add at most a quarter to the limit below. */
    constexpr int64_t allowancePerWidget = int64_t (1) << 16;
}

/** Paint work the widgets of one face may give each paint of it: 2^30 units, about half
    a second (bench_FacePaintBench, JUCE 7.0.5, one core of a shared x86-64 machine). That
    is 64 times the largest face filled, or 1,200 knobs of 256 x 256 frames; a stack of
    3,999 knobs covering the largest face took minutes. */
constexpr int64_t maxPaintWorkPerFace = int64_t (1) << 30;

/** The units of one paint of `widget` where it lies on a face of `faceBounds`. */
int64_t paintWorkOf (const juce::Component& widget, juce::Rectangle<int> faceBounds);

/** Charges the budget for `widget` on a face of `faceBounds`, beyond its allowance; false,
    with the budget marked, when what a paint of the face may take can't hold it: the
    widget is to be left out. Widgets painted one over the other each paint their whole
    area at every paint of the face. */
bool admitPaintWork (const juce::Component& widget, juce::Rectangle<int> faceBounds, FaceBudget& budget);

} // namespace vtr::layout
