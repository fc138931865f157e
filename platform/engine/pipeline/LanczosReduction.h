// Lanczos3 reduction of an 8-bit picture, vertically then horizontally, with the pixels
// libvips' reducev and reduceh give at their reducing gap of 2: the same masks (65 phases
// of 12.12 fixed-point coefficients), the same edge rows and columns repeated, each pass
// rounded to 8 bits. It takes only factors whose sample positions are exact in binary
// (a multiple of 1/64, below the gap's integer shrink), where every position is the one
// libvips computes however the picture is cut into regions; it then costs one image in
// place of libvips' nine operations, and its loops run over whole rows. Throws nothing.
#pragma once

#include <vips/vips.h>

namespace Gdiplus {

class LanczosReduction {
public:
    // libvips' reducing gap that the pipeline asks for: an axis that shrinks by twice this or
    // more is first box-shrunk by an integer factor, which this class leaves to libvips.
    static constexpr double kGap = 2.0;

    // Whether the reduction of image by these factors (the input's pixels per output
    // pixel, 1 for an axis that stays) is one this class computes.
    static bool takes(const VipsImage* image, double hshrink, double vshrink);

    // The reduced picture in *out, a new reference; 0, or -1 with libvips' error buffer set.
    // image must be one that takes() accepts for the factors.
    static int reduce(VipsImage* image, double hshrink, double vshrink, VipsImage** out);

    LanczosReduction() = delete;
};

} // namespace Gdiplus
