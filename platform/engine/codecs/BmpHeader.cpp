#include "BmpHeader.h"

#include "BmpLayout.h"
#include "ByteReader.h"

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

CodecStatus BmpHeader::vouchedSize(const ReadableFile& file, HeaderSize& size) {
    unsigned char head[kFileHeaderBytes + kLargestHeaderBytes];
    const std::int64_t got = file.readAt(head, sizeof head, 0);
    if (got < 0) {
        return CodecStatus::Declined;
    }
    ByteReader in(head, static_cast<std::size_t>(got));
    const bool isBmp = in.startsWith("BM");
    in.skip(2);
    const std::uint32_t recordedSize = in.u32le();
    in.skip(4);
    const std::uint64_t pixelOffset = in.u32le();
    const std::uint32_t infoSize = in.u32le();
    // ImageMagick refuses a file whose recorded length is not its length.
    const std::uint64_t fileSize = file.size();
    if (!isBmp) {
        return CodecStatus::NotThisFormat;
    }
    if (in.overrun() || recordedSize != fileSize || !knownInfoHeader(infoSize)) {
        return CodecStatus::Declined;
    }
    ByteReader info = in.sub(infoSize - 4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = kUncompressed;
    std::uint32_t colours = 0;
    std::uint64_t paletteEntryBytes = 4;
    std::uint64_t masksBytes = 0;
    if (infoSize == kCoreHeaderBytes) {
        width = static_cast<std::int16_t>(info.u16le());
        height = static_cast<std::int16_t>(info.u16le());
        planes = info.u16le();
        bitsPerPixel = info.u16le();
        paletteEntryBytes = 3;
    } else {
        width = static_cast<std::int32_t>(info.u32le());
        height = static_cast<std::int32_t>(info.u32le());
        planes = info.u16le();
        bitsPerPixel = info.u16le();
        compression = info.u32le();
        info.skip(12); // the pixels' size and resolution
        colours = info.u32le();
        if (infoSize == kInfoHeaderBytes && compression == kBitFields) {
            masksBytes = 12;
        }
        // A colour profile elsewhere in the file is read and checked as well.
        if (infoSize == kLargestHeaderBytes) {
            info.seek(108);
            const std::uint32_t profileOffset = info.u32le();
            const std::uint32_t profileSize = info.u32le();
            if (profileOffset != 0 && profileSize != 0) {
                return CodecStatus::Declined;
            }
        }
    }
    if (info.overrun()) {
        return CodecStatus::Declined;
    }
    // A bottom-up picture has a positive height, a top-down one a negative height.
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide ||
        static_cast<std::uint64_t>(width * rows) > kMaxPixels || planes != 1 ||
        !knownPixels(bitsPerPixel, compression) || (infoSize == kCoreHeaderBytes && height < 0)) {
        return CodecStatus::Declined;
    }
    std::uint64_t paletteBytes = 0;
    if (bitsPerPixel < 16) {
        // A shorter palette leaves pixel values without a colour, which the reader refuses.
        const std::uint32_t fullPalette = 1U << bitsPerPixel;
        if (colours != 0 && colours != fullPalette) {
            return CodecStatus::Declined;
        }
        paletteBytes = paletteEntryBytes * fullPalette;
    } else if (colours > fileSize) {
        return CodecStatus::Declined;
    }
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t pixelEnd = pixelOffset + rowBytes * static_cast<std::uint64_t>(rows);
    if (pixelOffset < kFileHeaderBytes + infoSize + masksBytes + paletteBytes ||
        pixelEnd > fileSize) {
        return CodecStatus::Declined;
    }
    if (pixelEnd < fileSize) {
        unsigned char after[2];
        const std::size_t wanted = fileSize - pixelEnd >= 2 ? 2 : 1;
        if (file.readAt(after, wanted, pixelEnd) != static_cast<std::int64_t>(wanted) ||
            followedByAnotherPicture(ByteReader(after, wanted))) {
            return CodecStatus::Declined;
        }
    }
    size = HeaderSize{static_cast<int>(width), static_cast<int>(rows)};
    return CodecStatus::Ok;
}

} // namespace Gdiplus
