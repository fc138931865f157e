// Reads a PNG file's chunks from the signature to the first image data chunk, checking
// them as libpng does before it reports a header. Throws only std::bad_alloc.
#pragma once

#include "ByteReader.h"
#include "CodecStatus.h"
#include "HeaderSize.h"
#include "ReadableFile.h"

#include <cstdint>

namespace Gdiplus {

class PngHeader {
public:
    // Ok with size, only for a file whose IHDR is valid within libvips' limits and whose
    // chunks before the first IDAT are whole, with correct CRCs, and of kinds libpng
    // accepts there (at most one valid PLTE; no other critical chunk). NotThisFormat
    // without the PNG signature; Declined for any other file, whose verdict is then
    // libvips' to give.
    static CodecStatus vouchedSize(const ReadableFile& file, HeaderSize& size);

    struct Ihdr {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        unsigned depth = 0;
        unsigned colourType = 0;
        unsigned interlace = 0;
    };
    // The image header chunk that follows the signature, read from in (from its length
    // field to its CRC): Ok with its fields when it is an IHDR with a correct CRC and fields
    // that libpng accepts within libvips' limits on a side, Damaged for anything else. The
    // header reader and the decoder both read it so.
    static CodecStatus readIhdr(ByteReader& in, Ihdr& ihdr);

    PngHeader() = delete;
};

} // namespace Gdiplus
