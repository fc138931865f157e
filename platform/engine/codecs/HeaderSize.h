// The width and height a header reader vouches for: what libvips' own header read of the
// same file would give.
#pragma once

namespace Gdiplus {

struct HeaderSize {
    int width;
    int height;
};

} // namespace Gdiplus
