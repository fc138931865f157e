// Decodes a JPEG's pixels with libjpeg into a lazy, sequential libvips image. libjpeg
// reports missing or corrupt picture data only as warnings, and libvips' loader either
// passes them all over or fails the file on any, harmless ones included; this decoder
// sorts them: a warning that means lost pixels fails the read; the rest are ignored.
// The decoder state belongs to the image it makes and goes with it. Throws nothing.
#pragma once

#include <cstddef>
#include <vips/vips.h>

namespace Gdiplus {

class JpegDecoder {
public:
    // The pixels of the JPEG in source at 1/shrink scale (shrink 1, 2, 4 or 8), with the
    // fields and metadata of header, the source's header-only image. wholeImageBytes
    // receives what the decoder will hold for the whole picture at once: the coefficients
    // of a multi-scan (progressive) file, all read before the first row comes out; 0 for
    // a single-scan file, decoded a strip at a time. Nothing is decoded until the pixels
    // are asked for. 0 on success; -1 with libvips' error buffer set when the header
    // cannot be read.
    static int load(VipsSource* source, VipsImage* header, int shrink, VipsImage** out,
                    std::size_t* wholeImageBytes);

    JpegDecoder() = delete;
};

} // namespace Gdiplus
