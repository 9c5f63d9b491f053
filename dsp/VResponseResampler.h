#pragma once

#include <cstddef>
#include <vector>

namespace vtr
{

/** Band-limited resampling of an impulse response recorded at one rate, for use at another.

    The response is taken as the band-limited signal its samples describe, low-passed below
    the lower of the two Nyquist frequencies, and sampled at the new rate with a windowed
    sinc (a Kaiser window over 32 zero crossings each side). The result is scaled by
    fromRate / toRate, so that convolving with it at the new rate gives the same frequency
    response, in level too, as the original at its own rate. Time zero stays at tap 0: the
    kernel's part before it is dropped, so the convolution gains no latency.

    Allocates: for preparation, never for the audio thread. Equal rates return the
    response unchanged; a rate that isn't positive and finite returns an empty response. */
std::vector<float> resampleResponse (const float* response, size_t length, double fromRate, double toRate);

} // namespace vtr
