// Fuzz target: a picture file from the fuzzer's bytes, decoded as a layout picture or
// background would be. Whatever the bytes, the decoder refuses or returns a picture within
// its bounds; the sanitizers watch libpng and libjpeg's error paths and the GIF reader. A
// decode's work is bounded by the pixels it may write, so a slow input is a finding too
// (tools/fuzz.sh runs this with a short timeout).
#include "editor/LayoutReading.h"
#include "editor/PictureDecoding.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A budget small enough for many runs a second, large enough for every code path. The
    // work a picture may do follows its pixels: at 64 K pixels even the costliest decode
    // (arithmetic-coded progressive scans) stays well inside the timeout in this sanitized
    // build, so a timeout means work the bound did not see.
    vtr::layout::FaceBudget budget;
    budget.pixels = 1 << 16;
    const auto image = vtr::layout::decodeBoundedImage (data, size, budget);

    if (budget.decodeWork < 0 || budget.pixels < 0)
        std::abort();

    if (image.isValid())
    {
        if (image.getWidth() > vtr::picture::maxPictureSide || image.getHeight() > vtr::picture::maxPictureSide)
            std::abort();

        // Every pixel was written or cleared: reading them all is defined.
        volatile uint32_t sum = 0;

        for (int y = 0; y < image.getHeight(); y += 7)
            sum = sum + image.getPixelAt (image.getWidth() - 1, y).getARGB();
    }

    return 0;
}
