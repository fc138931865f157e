/*
 * Parses a BMP's headers from its leading bytes and decides whether the picture's size can be
 * given without decoding. read() checks the signature, then the header's fields, then that the
 * rows lie within the file; it fills Fields as it goes, so they may hold partial values when it
 * does not return Ok. vouchedSize() reads the head itself, calls read(), and adds checks on the
 * profile, the palette and the bytes after the pixels before it sets size.
 */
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

CodecStatus BmpHeader::read(ByteReader in, std::uint64_t fileSize, Fields& fields) {
    // Tested before the skips because startsWith() looks at the current position. An empty file
    // gives NotThisFormat, while one holding just "BM" passes this test and is declined as
    // overrun.
    const bool isBmp = in.startsWith("BM");
    in.skip(2);
    const std::uint32_t recordedSize = in.u32le();
    in.skip(4);
    fields.pixelOffset = in.u32le();
    fields.infoSize = in.u32le();
    if (!isBmp) {
        return CodecStatus::NotThisFormat;
    }
    // ImageMagick refuses a file whose recorded length is not its length.
    if (in.overrun() || recordedSize != fileSize || !knownInfoHeader(fields.infoSize)) {
        return CodecStatus::Declined;
    }
    // The size field's own 4 bytes are already read, and knownInfoHeader() has ruled out sizes
    // below 12, so the subtraction cannot wrap. in moves past the whole header, which leaves
    // rest() at the palette.
    ByteReader info = in.sub(fields.infoSize - 4);
    // 64 bits wide, so that negating a height of -2147483648 does not overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    fields.paletteEntryBytes = 4;
    if (fields.infoSize == kCoreHeaderBytes) {
        width = static_cast<std::int16_t>(info.u16le());
        height = static_cast<std::int16_t>(info.u16le());
        planes = info.u16le();
        fields.bitsPerPixel = info.u16le();
        fields.paletteEntryBytes = 3;
    } else {
        width = static_cast<std::int32_t>(info.u32le());
        height = static_cast<std::int32_t>(info.u32le());
        planes = info.u16le();
        fields.bitsPerPixel = info.u16le();
        fields.compression = info.u32le();
        info.skip(4); // the pixels' size
        fields.xPixelsPerMetre = info.u32le();
        fields.yPixelsPerMetre = info.u32le();
        fields.colours = info.u32le();
        if (fields.infoSize >= 108) {
            // Positions in info are 4 less than in the header: 52 here is header byte 56, and 108
            // below is byte 112.
            info.seek(52);
            fields.colourSpace = info.u32le();
        }
        if (fields.infoSize == kLargestHeaderBytes) {
            info.seek(108);
            fields.profileOffset = info.u32le();
            fields.profileSize = info.u32le();
        }
    }
    if (info.overrun()) {
        return CodecStatus::Declined;
    }
    fields.palette = in.rest();
    // A bottom-up picture has a positive height, a top-down one a negative height.
    const std::int64_t rows = height < 0 ? -height : height;
    // The side limits come first, so width * rows is formed only from sides of at most 16000.
    if (width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide ||
        static_cast<std::uint64_t>(width * rows) > kMaxPixels || planes != 1 ||
        !knownPixels(fields.bitsPerPixel, fields.compression) ||
        (fields.infoSize == kCoreHeaderBytes && height < 0) ||
        (fields.bitsPerPixel >= 16 && fields.colours > fileSize)) {
        return CodecStatus::Declined;
    }
    fields.width = static_cast<int>(width);
    fields.height = static_cast<int>(rows);
    fields.bottomUp = height > 0;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits give (120 + 31) / 32 = 4
    // words, or 16 bytes.
    fields.rowBytes = (static_cast<std::uint64_t>(width) * fields.bitsPerPixel + 31) / 32 * 4;
    fields.pixelEnd = fields.pixelOffset + fields.rowBytes * static_cast<std::uint64_t>(rows);
    if (fields.pixelOffset < kFileHeaderBytes + fields.infoSize || fields.pixelEnd > fileSize) {
        return CodecStatus::Declined;
    }
    return CodecStatus::Ok;
}

CodecStatus BmpHeader::vouchedSize(const ReadableFile& file, HeaderSize& size) {
    unsigned char head[kFileHeaderBytes + kLargestHeaderBytes];
    const std::int64_t got = file.readAt(head, sizeof head, 0);
    if (got < 0) {
        return CodecStatus::Declined;
    }
    const std::uint64_t fileSize = file.size();
    Fields fields;
    if (const CodecStatus status =
            read(ByteReader(head, static_cast<std::size_t>(got)), fileSize, fields);
        status != CodecStatus::Ok) {
        return status;
    }
    // A colour profile elsewhere in the file is read and checked as well.
    if (fields.profileOffset != 0 && fields.profileSize != 0) {
        return CodecStatus::Declined;
    }
    std::uint64_t paletteBytes = 0;
    if (fields.bitsPerPixel < 16) {
        // A shorter palette leaves pixel values without a colour, which the reader refuses.
        const std::uint32_t fullPalette = 1U << fields.bitsPerPixel;
        if (fields.colours != 0 && fields.colours != fullPalette) {
            return CodecStatus::Declined;
        }
        paletteBytes = fields.paletteEntryBytes * fullPalette;
    }
    // A 40-byte header is followed by its three 4-byte colour masks; the longer headers hold them
    // inside.
    const std::uint64_t masksBytes =
        fields.infoSize == kInfoHeaderBytes && fields.compression == kBitFields ? 12 : 0;
    // An 8-bit picture with a 40-byte header needs its pixels at 14 + 40 + 0 + 1024 = 1078 or
    // later.
    if (fields.pixelOffset < kFileHeaderBytes + fields.infoSize + masksBytes + paletteBytes) {
        return CodecStatus::Declined;
    }
    // Extra bytes after the pixels are accepted unless the first two, or a lone one, would start
    // another picture.
    if (fields.pixelEnd < fileSize) {
        unsigned char after[2];
        const std::size_t wanted = fileSize - fields.pixelEnd >= 2 ? 2 : 1;
        if (file.readAt(after, wanted, fields.pixelEnd) != static_cast<std::int64_t>(wanted) ||
            followedByAnotherPicture(ByteReader(after, wanted))) {
            return CodecStatus::Declined;
        }
    }
    size = HeaderSize{fields.width, fields.height};
    return CodecStatus::Ok;
}

} // namespace Gdiplus
