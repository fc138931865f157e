#include "BmpHeader.h"

#include "BmpLayout.h"

#include <cstdint>

namespace Gdiplus {
namespace {

using namespace BmpLayout;

constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kLargestHeaderBytes = 124;
constexpr std::uint32_t kBitFields = 3; // BI_BITFIELDS

bool knownInfoHeader(std::uint32_t size) {
    switch (size) {
    case kCoreHeaderBytes:
    case kInfoHeaderBytes:
    case 52:
    case 56:
    case 108:
    case kLargestHeaderBytes:
        return true;
    default:
        return false;
    }
}

bool knownPixels(std::uint32_t bitsPerPixel, std::uint32_t compression) {
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
        return compression == kUncompressed;
    case 16:
    case 32:
        return compression == kUncompressed || compression == kBitFields;
    default:
        return false;
    }
}

} // namespace

std::optional<HeaderSize> BmpHeader::vouchedSize(const ReadableFile& file) {
    unsigned char head[kFileHeaderBytes + kLargestHeaderBytes];
    const std::int64_t got = file.readAt(head, sizeof head, 0);
    if (got < static_cast<std::int64_t>(kFileHeaderBytes + kCoreHeaderBytes) || head[0] != 'B' ||
        head[1] != 'M') {
        return std::nullopt;
    }
    // ImageMagick refuses a file whose recorded length is not its length.
    const std::uint64_t fileSize = file.size();
    const std::uint64_t pixelOffset = little32(head + 10);
    const std::uint32_t infoSize = little32(head + 14);
    if (little32(head + 2) != fileSize || !knownInfoHeader(infoSize) ||
        got < static_cast<std::int64_t>(kFileHeaderBytes + infoSize)) {
        return std::nullopt;
    }
    const unsigned char* info = head + kFileHeaderBytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = kUncompressed;
    std::uint32_t colours = 0;
    std::uint64_t paletteEntryBytes = 4;
    std::uint64_t masksBytes = 0;
    if (infoSize == kCoreHeaderBytes) {
        width = static_cast<std::int16_t>(little16(info + 4));
        height = static_cast<std::int16_t>(little16(info + 6));
        planes = little16(info + 8);
        bitsPerPixel = little16(info + 10);
        paletteEntryBytes = 3;
    } else {
        width = static_cast<std::int32_t>(little32(info + 4));
        height = static_cast<std::int32_t>(little32(info + 8));
        planes = little16(info + 12);
        bitsPerPixel = little16(info + 14);
        compression = little32(info + 16);
        colours = little32(info + 32);
        if (infoSize == kInfoHeaderBytes && compression == kBitFields) {
            masksBytes = 12;
        }
        // A colour profile elsewhere in the file is read and checked as well.
        if (infoSize == kLargestHeaderBytes && little32(info + 112) != 0 &&
            little32(info + 116) != 0) {
            return std::nullopt;
        }
    }
    // A bottom-up picture has a positive height, a top-down one a negative height.
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide ||
        static_cast<std::uint64_t>(width * rows) > kMaxPixels || planes != 1 ||
        !knownPixels(bitsPerPixel, compression) || (infoSize == kCoreHeaderBytes && height < 0)) {
        return std::nullopt;
    }
    std::uint64_t paletteBytes = 0;
    if (bitsPerPixel < 16) {
        // A shorter palette leaves pixel values without a colour, which the reader refuses.
        const std::uint32_t fullPalette = 1U << bitsPerPixel;
        if (colours != 0 && colours != fullPalette) {
            return std::nullopt;
        }
        paletteBytes = paletteEntryBytes * fullPalette;
    } else if (colours > fileSize) {
        return std::nullopt;
    }
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t pixelEnd = pixelOffset + rowBytes * static_cast<std::uint64_t>(rows);
    if (pixelOffset < kFileHeaderBytes + infoSize + masksBytes + paletteBytes ||
        pixelEnd > fileSize) {
        return std::nullopt;
    }
    if (pixelEnd < fileSize) {
        unsigned char after[2];
        const std::size_t wanted = fileSize - pixelEnd >= 2 ? 2 : 1;
        if (file.readAt(after, wanted, pixelEnd) != static_cast<std::int64_t>(wanted) ||
            followedByAnotherPicture(after, fileSize - pixelEnd)) {
            return std::nullopt;
        }
    }
    return HeaderSize{static_cast<int>(width), static_cast<int>(rows)};
}

} // namespace Gdiplus
