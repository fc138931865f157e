// Encodes 8-bit RGB and RGBA pictures as AVIF through libheif's AV1 encoder (libaom),
// 4:2:0, at a fixed speed and on one encoder thread: libaom's output changes with its
// thread count, and libheif's default count is bounded by the machine's cores, so a fixed
// count keeps a copy's bytes the same on every machine. Holds no state; throws only
// std::bad_alloc.
#pragma once

#include <string>
#include <vips/vips.h>

namespace Gdiplus {

class AvifEncoder {
public:
    static constexpr int kSpeed = 8;   // libaom's speed, 0 (slowest) to 9
    static constexpr int kThreads = 1; // libaom's thread count

    // Empty when this platform can write AVIF; otherwise why not, in words.
    static std::string missingReason();

    // image holds 3 or 4 bands of 8-bit sRGB. 0 once the whole file has gone to target;
    // -1 with the reason recorded otherwise.
    static int encode(VipsImage* image, VipsTarget* target, int quality);
};

} // namespace Gdiplus
