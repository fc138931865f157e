// Decodes the common PNG files (not interlaced, 8 bits a sample, grey, grey with alpha,
// RGB or RGBA, no palette, transparency chunk, ICC profile or EXIF) into a lazy,
// sequential libvips image with the bands, format, interpretation and resolution that
// libvips' loader gives them. The compressed picture is inflated whole with libdeflate,
// which is faster than zlib's streaming inflate, once its first rows are asked for.
//
// The file's structure is read when the image is made: every chunk before the picture
// data must be one this decoder knows to change nothing of the pixels, with a good CRC.
// The picture data is checked when inflated: every IDAT chunk's CRC, the zlib stream's
// Adler-32, its length against the rows and every row's filter. A file that fails any
// check (damaged, or unusual in a way whose verdict is libpng's alone, such as data after
// the stream) is handed to libvips' loader at that moment, so its verdict and pixels are
// libvips'. The decoder state belongs to the image it makes and goes with it. Throws
// nothing.
#pragma once

#include "CodecStatus.h"

#include <cstddef>
#include <vips/vips.h>

namespace Gdiplus {

class PngDecoder {
public:
    // The largest inflated picture taken on: 256 MiB, about 64 megapixels of RGBA.
    static constexpr std::size_t kMaxInflatedBytes = std::size_t{256} << 20;

    // Ok with the pixels of the PNG in source. wholeImageBytes receives what the decoder
    // holds at once: the compressed and the inflated picture. Nothing of it is allocated
    // until the pixels are asked for. Any other status, with nothing set, for a file this
    // decoder does not take on (NotThisFormat, Declined, TooLarge); libvips' loader reads
    // it instead and gives the verdict.
    static CodecStatus load(VipsSource* source, VipsImage** out, std::size_t* wholeImageBytes);

    PngDecoder() = delete;
};

} // namespace Gdiplus
