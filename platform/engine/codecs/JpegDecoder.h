// Decodes a JPEG's pixels with libjpeg into a lazy, sequential libvips image, or straight
// into the JPEG encoder's rows. libjpeg reports missing or corrupt picture data only as
// warnings, and libvips' loader either passes them all over or fails the file on any,
// harmless ones included; this decoder sorts them: a warning that means lost pixels fails
// the read; the rest are ignored. The decoder state belongs to the image or rows it
// serves and goes with them. Throws only std::bad_alloc (making rows).
#pragma once

#include "CodecStatus.h"
#include "JpegEncoder.h"

#include <cstddef>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {

struct JpegDecode;

class JpegDecoder {
public:
    // The pixels of the JPEG in source at 1/shrink scale (shrink 1, 2, 4 or 8), with the
    // fields and metadata of header, the source's header-only image. wholeImageBytes
    // receives what the decoder will hold for the whole picture at once: the coefficients
    // of a multi-scan (progressive) file, all read before the first row comes out; 0 for
    // a single-scan file, decoded a strip at a time. Nothing is decoded until the pixels
    // are asked for. Ok, or Damaged with libvips' error buffer saying why when the header
    // cannot be read.
    static CodecStatus load(VipsSource* source, VipsImage* header, int shrink, VipsImage** out,
                            std::size_t* wholeImageBytes);

    // The rows of the JPEG in source at 1/shrink scale straight from libjpeg, for a copy
    // that the encoder takes without a libvips image between: as strict as load(), no
    // colour conversion. Owns its decode.
    class Rows final : public JpegEncoder::Rows {
    public:
        // Reads the header again; ready() is false, with libvips' error buffer set, when
        // it cannot be read. height is the copy's, at most the decoder's output rows.
        Rows(VipsSource* source, int shrink, int height);
        ~Rows();
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;

        bool ready() const { return decode != nullptr; }
        // 1 for grey, 3 for RGB, 0 for any other kind of output. Requires ready().
        int components() const;
        // As load() gives it. Requires ready().
        std::size_t wholeImageBytes() const;

        CodecStatus next(int top, int count, unsigned char** rows) override;

    private:
        JpegDecode* decode;
        int height;
        std::vector<unsigned char> strip; // a strip of rows, then a spare row
    };

    JpegDecoder() = delete;
};

} // namespace Gdiplus
