#pragma once

/*  The built-in pictures of the player face, as PNG files (RGBA, 8 bits per channel),
    drawn by tools/generate_skin_images.cpp. The widgets derive their sizes and frame
    counts from these sizes:
      defaultBackgroundImage  593 x 242   the face behind the built-in layout
      defaultButtonImage       34 x 17    left half normal, right half pressed
      defaultFaderImage        31 x 34    a fader's thumb
      defaultMeterImage         2 x 14    a level meter's bar
      defaultVuImage          100 x 6000  a VU meter: 60 frames of 100 x 100, lowest first */

namespace vtr::resources
{

extern const unsigned char defaultBackgroundImage[];
extern const int defaultBackgroundImageSize;
extern const unsigned char defaultButtonImage[];
extern const int defaultButtonImageSize;
extern const unsigned char defaultFaderImage[];
extern const int defaultFaderImageSize;
extern const unsigned char defaultMeterImage[];
extern const int defaultMeterImageSize;
extern const unsigned char defaultVuImage[];
extern const int defaultVuImageSize;

} // namespace vtr::resources
