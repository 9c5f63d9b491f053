/*
 * Prices one paint of a face's widgets and keeps each face within maxPaintWorkPerFace. weightsOf
 * picks weights by the kind of widget, paintWorkOf applies them to the part of the widget that
 * lies on the face, and admitPaintWork charges that, less the per-widget allowance, to the shared
 * FaceBudget, refusing widgets once it is full. textLookOf separately sizes the text a label or
 * text button can show.
 */
#include "editor/PaintWork.h"

#include "editor/CKnob.h"

namespace vtr::layout
{

namespace
{
    struct Weights { int64_t perPixel, perLine; };

    Weights weightsOf (const juce::Component& widget)
    {
        using namespace paintWork;

        // A knob without a valid strip falls through to the checks below.
        if (auto* knob = dynamic_cast<const CKnob*> (&widget); knob != nullptr && knob->filmstrip.isValid())
            return { perPixelOfKnobFrame, perLineFilled };

        if (dynamic_cast<const juce::Button*> (&widget) != nullptr || dynamic_cast<const juce::ComboBox*> (&widget) != nullptr)
            return { perPixelShaded, perLineShaded };

        if (auto* label = dynamic_cast<const juce::Label*> (&widget))
            return { label->getText().isEmpty() ? perPixelFilled : perPixelOfLabelText, perLineOfLabel };

        return { perPixelFilled, perLineFilled };
    }
}

int64_t paintWorkOf (const juce::Component& widget, juce::Rectangle<int> faceBounds)
{
    auto painted = widget.getBounds();

    // A knob draws one frame of its strip at its top left, whatever its size.
    if (auto* knob = dynamic_cast<const CKnob*> (&widget); knob != nullptr && knob->filmstrip.isValid())
        painted = painted.withSize (juce::jmin (painted.getWidth(), knob->frameWidth), juce::jmin (painted.getHeight(), knob->frameHeight));

    const auto visible = painted.getIntersection (faceBounds);
    const auto weights = weightsOf (widget);
    // Each visible row pays its pixels plus a line charge: a 100 x 20 label with text, all on the
    // face, costs (100 x 8 + 320) x 20 = 22,400; off the face the intersection is empty and costs
    // 0.
    return ((int64_t) visible.getWidth() * weights.perPixel + weights.perLine) * visible.getHeight();
}

TextLook textLookOf (const juce::Component& widget)
{
    // What the lines hold of characters half as wide as the font is high, and one more.
    const auto drawable = [] (juce::Rectangle<int> area, float fontHeight, int lines)
    {
        // A 20-pixel font over 100 pixels gives 100 / 10 + 1 = 11 characters a line.
        const auto perLine = std::ceil ((float) std::max (0, area.getWidth()) / (0.5f * fontHeight)) + 1.0f;
        return (int) std::min (1.0e9f, perLine * (float) lines);
    };

    if (auto* label = dynamic_cast<const juce::Label*> (&widget))
    {
        const auto font = label->getFont();
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const auto lines = std::max (1, (int) ((float) area.getHeight() / font.getHeight()));
        return { font.getTypefaceName(), font.getHeight(), drawable (area, font.getHeight(), lines) };
    }

    if (dynamic_cast<const juce::TextButton*> (&widget) != nullptr)
    {
        const auto fontHeight = std::max (0.1f, std::min (16.0f, (float) widget.getHeight() * 0.6f));
        return { {}, fontHeight, drawable (widget.getLocalBounds(), fontHeight, 2) };
    }

    return {};
}

bool admitPaintWork (const juce::Component& widget, juce::Rectangle<int> faceBounds, FaceBudget& budget)
{
    const auto work = std::max<int64_t> (0, paintWorkOf (widget, faceBounds) - paintWork::allowancePerWidget);

    // Compared with what is left rather than summed, so nothing overflows; a refused widget
    // charges nothing.
    if (work > maxPaintWorkPerFace - budget.paintWork)
    {
        budget.widgetsLeftOut = true;
        ++budget.widgetsDiscarded;
        return false;
    }

    budget.paintWork += work;
    return true;
}

} // namespace vtr::layout
