/*
 * Turns a filter type, frequency, rate, Q and gain into the five normalised biquad coefficients of
 * a VFilterSection, computing in double and storing in float. Every design follows the same path:
 * the angle, its sine and cosine and the bandwidth term, then the numerator and denominator terms
 * for the type, then division by a0. Input that cannot give a finite design returns early and
 * leaves the section's previous coefficients, and always its state, untouched.
 */
#include "dsp/VFilterSection.h"

#include "dsp/FilterDesignLimits.h"

#include <cmath>

namespace vtr
{

void VFilterSection::design (VFilterSection& section, int32_t type, double frequency, double sampleRate,
                             double q, double gainDb) noexcept
{
    // An unknown type is handled before any input check, so it becomes a pass-through even when
    // the frequency, rate or Q is unusable.
    if (type < 0 || type > 8)
    {
        section.b0 = 1.0f;
        section.b1 = section.b2 = section.a1 = section.a2 = 0.0f;
        return;
    }

    if (! boundDesignFrequency (frequency, sampleRate) || ! (q > 0.0 && std::isfinite (q)) || ! std::isfinite (gainDb))
        return;

    const double w = frequency * 6.283185307179586 / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    // For example, 1000 Hz at 48000 Hz with q 0.7071 gives w 0.1309, s 0.1305, c 0.9914 and alpha
    // 0.0923. Type 0 then normalises to b0 0.0039, a1 -1.8153 and a2 0.8310, and its gain at zero
    // frequency works out to 1.
    const double alpha = s / (2.0 * q);

    double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;

    switch (type)
    {
        case 0: b0 = (1.0 - c) / 2.0; b1 = 1.0 - c;    b2 = b0; a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha; break;
        case 1: b0 = (1.0 + c) / 2.0; b1 = -(1.0 + c); b2 = b0; a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha; break;
        case 2: b0 = s / 2.0;         b1 = 0.0;        b2 = -b0; a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha; break;
        case 3: b0 = alpha;           b1 = 0.0;        b2 = -alpha; a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha; break;
        case 4: b0 = 1.0;             b1 = -2.0 * c;   b2 = 1.0; a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha; break;
        case 5: b0 = 1.0 - alpha;     b1 = -2.0 * c;   b2 = 1.0 + alpha; a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha; break;

        default:
        {
            // The gain designs round each term to float before normalising.
            const double A = std::pow (10.0, gainDb / 40.0);
            // A is the square root of the linear gain, so +6 dB gives A of about 1.413. B equals 2
            // sqrt(A) alpha, the slope term of both shelves.
            const double B = (std::sqrt (A) / q) * s;
            auto viaFloat = [] (double value) { return (double) (float) value; };

            if (type == 6)
            {
                b0 = 1.0 + alpha * A;   b1 = -2.0 * c; b2 = 1.0 - alpha * A;
                a0 = 1.0 + alpha / A;   a1 = -2.0 * c; a2 = 1.0 - alpha / A;
            }
            else if (type == 7)
            {
                b0 = A * ((A + 1.0) - (A - 1.0) * c + B);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
                b2 = A * ((A + 1.0) - (A - 1.0) * c - B);
                a0 = (A + 1.0) + (A - 1.0) * c + B;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
                a2 = (A + 1.0) + (A - 1.0) * c - B;
            }
            else
            {
                b0 = A * ((A + 1.0) + (A - 1.0) * c + B);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
                b2 = A * ((A + 1.0) + (A - 1.0) * c - B);
                a0 = (A + 1.0) - (A - 1.0) * c + B;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
                a2 = (A + 1.0) - (A - 1.0) * c - B;
            }

            b0 = viaFloat (b0); b1 = viaFloat (b1); b2 = viaFloat (b2);
            a0 = viaFloat (a0); a1 = viaFloat (a1); a2 = viaFloat (a2);
            break;
        }
    }

    // Dividing by a0 folds the leading denominator term into the others, which is why the section
    // stores no a0 and process uses only a1 and a2.
    const float nb0 = (float) (b0 / a0), nb1 = (float) (b1 / a0), nb2 = (float) (b2 / a0);
    const float na1 = (float) (a1 / a0), na2 = (float) (a2 / a0);

    // An extreme gain can overflow the shelf terms; keep the last good design then.
    if (! (std::isfinite (nb0) && std::isfinite (nb1) && std::isfinite (nb2) && std::isfinite (na1) && std::isfinite (na2)))
        return;

    section.b0 = nb0; section.b1 = nb1; section.b2 = nb2;
    section.a1 = na1; section.a2 = na2;
}

} // namespace vtr
