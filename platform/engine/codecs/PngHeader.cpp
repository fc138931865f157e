#include "PngHeader.h"

#include "PngLayout.h"

#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <vector>

namespace Gdiplus {
namespace {

using PngLayout::big32;
using PngLayout::kChunkFrameBytes;
using PngLayout::kMaxChunkLength;
using PngLayout::kSignatureBytes;

constexpr std::uint32_t kIhdrBytes = 13;
// The image data chunk length libpng accepts whatever the picture's size.
constexpr std::uint32_t kMaxIdatLength = 50U << 20;
// libvips' bound on a side (VIPS_MAX_COORD), which it sets as libpng's limit.
constexpr std::uint32_t kMaxSide = 10000000;
// Most files reach their image data within the first read; a large profile or text
// takes one longer read; beyond that, libvips reads the header.
constexpr std::size_t kFirstReadBytes = 4096;
constexpr std::size_t kLongestReadBytes = 256 * 1024;

bool validIhdr(const unsigned char* data) {
    const std::uint32_t width = big32(data);
    const std::uint32_t height = big32(data + 4);
    const unsigned depth = data[8];
    const unsigned colourType = data[9];
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || data[10] != 0 ||
        data[11] != 0 || data[12] > 1) {
        return false;
    }
    switch (colourType) {
    case 0: // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

enum class Walk { Vouched, Unsure, NeedsMore };

// Walks the chunks in bytes, a prefix of the file.
Walk walkChunks(const unsigned char* bytes, std::size_t size, HeaderSize& header) {
    std::size_t at = kSignatureBytes;
    bool seenHeader = false;
    bool seenPalette = false;
    unsigned colourType = 0;
    for (;;) {
        if (size - at < 8) {
            return Walk::NeedsMore;
        }
        const std::uint32_t length = big32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (length > kMaxChunkLength || !PngLayout::isChunkType(type)) {
            return Walk::Unsure;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            // libpng's header ends at the first image data chunk's length and type.
            return seenHeader && (colourType != 3 || seenPalette) && length <= kMaxIdatLength
                       ? Walk::Vouched
                       : Walk::Unsure;
        }
        if (size - at < kChunkFrameBytes || length > size - at - kChunkFrameBytes) {
            return Walk::NeedsMore;
        }
        const unsigned char* data = type + 4;
        if (libdeflate_crc32(0, type, 4 + length) != big32(data + length)) {
            return Walk::Unsure;
        }
        const bool critical = (type[0] & 0x20) == 0;
        if (!seenHeader) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != kIhdrBytes || !validIhdr(data)) {
                return Walk::Unsure;
            }
            seenHeader = true;
            colourType = data[9];
            header = HeaderSize{static_cast<int>(big32(data)), static_cast<int>(big32(data + 4))};
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // Palette, RGB or RGBA pictures only, once, of 1 to 256 entries.
            if (seenPalette || (colourType & 2) == 0 || length == 0 || length % 3 != 0 ||
                length > 3 * 256) {
                return Walk::Unsure;
            }
            seenPalette = true;
        } else if (critical) {
            return Walk::Unsure;
        }
        at += kChunkFrameBytes + length;
    }
}

} // namespace

std::optional<HeaderSize> PngHeader::vouchedSize(const ReadableFile& file) {
    HeaderSize header{};
    unsigned char first[kFirstReadBytes];
    const std::int64_t got = file.readAt(first, sizeof first, 0);
    if (got < static_cast<std::int64_t>(kSignatureBytes) ||
        std::memcmp(first, "\x89PNG\r\n\x1A\n", kSignatureBytes) != 0) {
        return std::nullopt;
    }
    Walk walk = walkChunks(first, static_cast<std::size_t>(got), header);
    if (walk == Walk::NeedsMore && got == static_cast<std::int64_t>(sizeof first)) {
        std::vector<unsigned char> longer(kLongestReadBytes);
        const std::int64_t more = file.readAt(longer.data(), longer.size(), 0);
        if (more < 0) {
            return std::nullopt;
        }
        walk = walkChunks(longer.data(), static_cast<std::size_t>(more), header);
    }
    if (walk != Walk::Vouched) {
        return std::nullopt;
    }
    return header;
}

} // namespace Gdiplus
