// Reads a BMP file's file header and info header (the 40, 52, 56, 108 and 124 byte forms
// and the 12 byte OS/2 core form) without decoding its pixels, for the size query and the
// decoder alike. Throws nothing.
#pragma once

#include "ByteReader.h"
#include "CodecStatus.h"
#include "HeaderSize.h"
#include "ReadableFile.h"

#include <cstdint>

namespace Gdiplus {

class BmpHeader {
public:
    // What the file header and the info header say.
    struct Fields {
        std::uint32_t infoSize = 0;
        int width = 0;
        int height = 0; // the rows, either way up
        bool bottomUp = true;
        std::uint32_t bitsPerPixel = 0;
        std::uint32_t compression = 0;
        std::uint32_t colours = 0; // 0 for a full palette
        std::uint32_t xPixelsPerMetre = 0;
        std::uint32_t yPixelsPerMetre = 0;
        std::uint32_t colourSpace = 0;   // of the 108- and 124-byte headers
        std::uint32_t profileOffset = 0; // of the 124-byte header
        std::uint32_t profileSize = 0;
        std::uint64_t paletteEntryBytes = 4;
        std::uint64_t pixelOffset = 0;
        std::uint64_t rowBytes = 0; // padded to 4 bytes
        std::uint64_t pixelEnd = 0;
        ByteReader::Bytes palette; // the bytes of head after the info header
    };

    // The one rule that both the size query and the decoder start from: Ok with fields for
    // a file whose head (its first bytes, the file being fileSize long) holds a BMP of a
    // kind ImageMagick's reader takes under the system policy this engine runs with: its
    // recorded length its length, a known info header, sides and area within the policy,
    // one plane, a known pixel form, and every pixel row within the file. NotThisFormat
    // without the BMP signature; Declined for any other file. Each caller adds what it
    // alone needs.
    static CodecStatus read(ByteReader head, std::uint64_t fileSize, Fields& fields);

    // Ok with size, for a file that read() takes and that ImageMagick's reader is sure to
    // read whole with that size: a full palette, no colour profile elsewhere in the file
    // and no later image. NotThisFormat without the BMP signature; Declined for any other
    // file, whose verdict is then libvips' to give.
    static CodecStatus vouchedSize(const ReadableFile& file, HeaderSize& size);

    BmpHeader() = delete;
};

} // namespace Gdiplus
