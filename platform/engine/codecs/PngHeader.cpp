/*
 * Finds a PNG's size from a short prefix of the file, and vouches for it only when every chunk up
 * to the image data passes. vouchedSize checks the signature and gives the prefix to walkChunks,
 * which has readIhdr check the first chunk and then follows the others. If the prefix ends too
 * early, the walk is repeated from the start on a longer one. The size may already be set when the
 * result is Declined, so it counts only with Ok.
 */
#include "PngHeader.h"

#include "ByteReader.h"
#include "PngLayout.h"

#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <vector>

namespace Gdiplus {
namespace {

using PngLayout::kMaxChunkLength;
using PngLayout::kSignature;
using PngLayout::kSignatureBytes;

constexpr std::uint32_t kIhdrBytes = 13;
constexpr std::size_t kIhdrChunkBytes = PngLayout::kChunkFrameBytes + kIhdrBytes;
// The image data chunk length libpng accepts whatever the picture's size.
constexpr std::uint32_t kMaxIdatLength = 50U << 20;
// libvips' bound on a side (VIPS_MAX_COORD), which it sets as libpng's limit.
constexpr std::uint32_t kMaxSide = 10000000;
// Most files reach their image data within the first read; a large profile or text
// takes one longer read; beyond that, libvips reads the header.
constexpr std::size_t kFirstReadBytes = 4096;
constexpr std::size_t kLongestReadBytes = 256 * 1024;

// NeedsMore says only that the prefix ended before the answer was known; Unsure means a longer
// prefix would not help.
enum class Walk { Vouched, Unsure, NeedsMore };

// Walks the chunks in bytes, a prefix of the file.
Walk walkChunks(ByteReader in, HeaderSize& header) {
    in.seek(kSignatureBytes);
    // Tested before readIhdr, which answers Damaged for input that is too short; that would end
    // here as Unsure and prevent the longer read.
    if (in.left() < kIhdrChunkBytes) {
        return Walk::NeedsMore;
    }
    PngHeader::Ihdr ihdr;
    if (PngHeader::readIhdr(in, ihdr) != CodecStatus::Ok) {
        return Walk::Unsure;
    }
    // readIhdr has limited both sides to 10,000,000, so they fit an int.
    header = HeaderSize{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
    const unsigned colourType = ihdr.colourType;
    bool seenPalette = false;
    for (;;) {
        if (in.left() < 8) {
            return Walk::NeedsMore;
        }
        const ByteReader::Bytes frame = in.bytes(8);
        ByteReader head(frame);
        const std::uint32_t length = head.u32be();
        const std::string_view type = head.text(4);
        if (length > kMaxChunkLength || !PngLayout::isChunkType(type)) {
            return Walk::Unsure;
        }
        // The walk stops here without needing the chunk's data or CRC in the prefix. A palette
        // picture (colour type 3) must have shown its PLTE by now.
        if (type == "IDAT") {
            // libpng's header ends at the first image data chunk's length and type.
            return (colourType != 3 || seenPalette) && length <= kMaxIdatLength ? Walk::Vouched
                                                                                : Walk::Unsure;
        }
        if (in.left() < std::size_t{length} + 4) {
            return Walk::NeedsMore;
        }
        const ByteReader::Bytes data = in.bytes(length);
        const std::uint32_t crc = in.u32be();
        if (libdeflate_crc32(libdeflate_crc32(0, type.data(), type.size()), data.data(),
                             data.size()) != crc) {
            return Walk::Unsure;
        }
        // Bit 0x20 marks a lower-case letter, and a type that starts with one is ancillary: gAMA
        // is passed over once its CRC matches, while a second IHDR or an early IEND is critical
        // and ends the walk.
        const bool critical = (type[0] & 0x20) == 0;
        if (type == "PLTE") {
            // Palette, RGB or RGBA pictures only, once, of 1 to 256 entries.
            if (seenPalette || (colourType & 2) == 0 || length == 0 || length % 3 != 0 ||
                length > 3 * 256) {
                return Walk::Unsure;
            }
            seenPalette = true;
        } else if (critical) {
            return Walk::Unsure;
        }
    }
}

} // namespace

CodecStatus PngHeader::readIhdr(ByteReader& in, Ihdr& ihdr) {
    const ByteReader::Bytes chunk = in.bytes(kIhdrChunkBytes);
    // The whole chunk is taken at once, so this one test covers all the field reads below.
    if (in.overrun()) {
        return CodecStatus::Damaged;
    }
    ByteReader fields(chunk);
    const std::uint32_t length = fields.u32be();
    const std::string_view type = fields.text(4);
    ihdr.width = fields.u32be();
    ihdr.height = fields.u32be();
    ihdr.depth = fields.u8();
    ihdr.colourType = fields.u8();
    const unsigned compression = fields.u8();
    const unsigned filter = fields.u8();
    ihdr.interlace = fields.u8();
    const std::uint32_t crc = fields.u32be();
    // The CRC starts after the 4 length bytes and covers 17: the type and the 13 bytes of fields.
    // The fields of ihdr are already filled when Damaged is returned.
    if (length != kIhdrBytes || type != "IHDR" ||
        libdeflate_crc32(0, chunk.data() + 4, 4 + kIhdrBytes) != crc || ihdr.width == 0 ||
        ihdr.height == 0 || ihdr.width > kMaxSide || ihdr.height > kMaxSide || compression != 0 ||
        filter != 0 || ihdr.interlace > 1) {
        return CodecStatus::Damaged;
    }
    const unsigned depth = ihdr.depth;
    switch (ihdr.colourType) {
    case 0: // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16
                   ? CodecStatus::Ok
                   : CodecStatus::Damaged;
    case 3: // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 ? CodecStatus::Ok
                                                                    : CodecStatus::Damaged;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        return depth == 8 || depth == 16 ? CodecStatus::Ok : CodecStatus::Damaged;
    default:
        return CodecStatus::Damaged;
    }
}

CodecStatus PngHeader::vouchedSize(const ReadableFile& file, HeaderSize& size) {
    unsigned char first[kFirstReadBytes];
    const std::int64_t got = file.readAt(first, sizeof first, 0);
    // A failed first read counts as a missing signature. If the second read fails, the signature
    // has been seen, so the answer is Declined.
    if (got < 0 || !ByteReader(first, static_cast<std::size_t>(got)).startsWith(kSignature)) {
        return CodecStatus::NotThisFormat;
    }
    Walk walk = walkChunks(ByteReader(first, static_cast<std::size_t>(got)), size);
    // A first read that did not fill its buffer is taken to have reached the end of the file, so a
    // 900-byte file cut off in a chunk is not read again.
    if (walk == Walk::NeedsMore && got == static_cast<std::int64_t>(sizeof first)) {
        std::vector<unsigned char> longer(kLongestReadBytes);
        // Reads from offset 0 again, because walkChunks keeps no position between calls and
        // expects the signature in front.
        const std::int64_t more = file.readAt(longer.data(), longer.size(), 0);
        if (more < 0) {
            return CodecStatus::Declined;
        }
        walk = walkChunks(ByteReader(longer.data(), static_cast<std::size_t>(more)), size);
    }
    // NeedsMore is declined too: a chunk of 300,000 bytes before the image data cannot fit in the
    // 262,144 of the longer read.
    if (walk != Walk::Vouched) {
        return CodecStatus::Declined;
    }
    return CodecStatus::Ok;
}

} // namespace Gdiplus
