// A libvips image's rows, computed on the calling thread a strip at a time and copied into
// a buffer of the encoder's: row y at out + y * stride. An encoder that asks for its rows this
// way wakes no other thread. False when the pixels cannot be computed (libvips' error buffer
// says why).
#pragma once

#include "GObjectRef.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vips/vips.h>

namespace Gdiplus {

inline bool copyRowsOnThisThread(VipsImage* image, unsigned char* out, std::size_t stride) {
    constexpr int kStripRows = 64;
    const GObjectRef<VipsRegion> region(vips_region_new(image));
    if (!region) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image->Xsize) * image->Bands;
    for (int top = 0; top < image->Ysize; top += kStripRows) {
        VipsRect strip = {0, top, image->Xsize, std::min(kStripRows, image->Ysize - top)};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            return false;
        }
        for (int y = top; y < top + strip.height; ++y) {
            std::memcpy(out + static_cast<std::size_t>(y) * stride,
                        VIPS_REGION_ADDR(region.get(), 0, y), rowBytes);
        }
    }
    return true;
}

} // namespace Gdiplus
