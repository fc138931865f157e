// Reads a BMP file's file header and info header (the 40, 52, 56, 108 and 124 byte forms
// and the 12 byte OS/2 core form) without decoding its pixels. Throws nothing.
#pragma once

#include "CodecStatus.h"
#include "HeaderSize.h"
#include "ReadableFile.h"

namespace Gdiplus {

class BmpHeader {
public:
    // Ok with size, only for a file that ImageMagick's BMP reader, under the system policy
    // this engine runs with, is sure to read whole with that size: uncompressed or
    // bit-field pixels, a full palette, every pixel row present and no later image.
    // NotThisFormat without the BMP signature; Declined for any other file, whose verdict
    // is then libvips' to give.
    static CodecStatus vouchedSize(const ReadableFile& file, HeaderSize& size);

    BmpHeader() = delete;
};

} // namespace Gdiplus
