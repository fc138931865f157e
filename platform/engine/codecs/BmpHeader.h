// Reads a BMP file's file header and info header (the 40, 52, 56, 108 and 124 byte forms
// and the 12 byte OS/2 core form) without decoding its pixels. Throws nothing.
#pragma once

#include "HeaderSize.h"
#include "ReadableFile.h"

#include <optional>

namespace Gdiplus {

class BmpHeader {
public:
    // The size, only for a file that ImageMagick's BMP reader, under the system policy
    // this engine runs with, is sure to read whole with that size: uncompressed or
    // bit-field pixels, a full palette, every pixel row present and no later image. None
    // for any other file, whose verdict is then libvips' to give.
    static std::optional<HeaderSize> vouchedSize(const ReadableFile& file);

    BmpHeader() = delete;
};

} // namespace Gdiplus
