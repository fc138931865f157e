/*
 * Builds a 24-bit BMP in memory and hands it to a libvips target in one write. The constructor
 * fixes the row and file sizes, encode() allocates the buffer and fills in the header, and
 * vips_sink_disc then drives onRows() to place the pixels. The buffer starts uninitialised, so
 * header, pixels and padding together must cover it before the write.
 */
#include "BmpEncoder.h"

#include "BmpLayout.h"
#include "BudgetShare.h"

#include <cstdint>
#include <cstring>

namespace Gdiplus {
namespace {

constexpr std::size_t kHeaderBytes = BmpLayout::kFileHeaderBytes + 40;

unsigned char* putLittleEndian(unsigned char* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        *out++ = static_cast<unsigned char>(value >> (8 * i));
    }
    return out;
}

} // namespace

// The limits keep the file size within the header's 32-bit fields: at most 2^25 pixels of 3 bytes,
// plus padding, is about 100 MB.
bool BmpEncoder::accepts(const VipsImage* image) {
    return image->Coding == VIPS_CODING_NONE && image->BandFmt == VIPS_FORMAT_UCHAR &&
           image->Bands == 3 && image->Type == VIPS_INTERPRETATION_sRGB && image->Xsize >= 1 &&
           image->Ysize >= 1 && image->Xsize <= BmpLayout::kMaxSide &&
           image->Ysize <= BmpLayout::kMaxSide &&
           static_cast<std::size_t>(image->Xsize) * image->Ysize <= BmpLayout::kMaxPixels;
}

// Rounds a row up to a multiple of 4: 5 pixels give 15 bytes, stored as 16, so 2 such rows make a
// 54 + 32 = 86 byte file. fileSize is computed from rowBytes, so rowBytes must stay declared
// before it.
BmpEncoder::BmpEncoder(VipsImage* source)
    : image(source), rowBytes((static_cast<std::size_t>(source->Xsize) * 3 + 3) / 4 * 4),
      fileSize(kHeaderBytes + rowBytes * static_cast<std::size_t>(source->Ysize)) {}

CodecStatus BmpEncoder::encode(VipsTarget* target) {
    const BudgetShare share(fileSize);
    file = std::make_unique_for_overwrite<unsigned char[]>(fileSize);
    writeHeader();
    if (vips_sink_disc(image, onRows, this) != 0) {
        return CodecStatus::Damaged;
    }
    if (vips_target_write(target, file.get(), fileSize) != 0 || vips_target_end(target) != 0) {
        return CodecStatus::CannotWrite;
    }
    return CodecStatus::Ok;
}

void BmpEncoder::writeHeader() {
    const auto pixelBytes = static_cast<std::uint32_t>(fileSize - kHeaderBytes);
    unsigned char* out = file.get();
    *out++ = 'B';
    *out++ = 'M';
    out = putLittleEndian(out, static_cast<std::uint32_t>(fileSize), 4);
    out = putLittleEndian(out, 0, 4); // reserved
    out = putLittleEndian(out, kHeaderBytes, 4);
    out = putLittleEndian(out, 40, 4);
    out = putLittleEndian(out, static_cast<std::uint32_t>(image->Xsize), 4);
    out = putLittleEndian(out, static_cast<std::uint32_t>(image->Ysize), 4); // bottom-up
    out = putLittleEndian(out, 1, 2);                                        // planes
    out = putLittleEndian(out, 24, 2);                                       // bits a pixel
    out = putLittleEndian(out, 0, 4);                                        // uncompressed
    out = putLittleEndian(out, pixelBytes, 4);
    // No resolution and no palette: two resolutions, colours used and important.
    std::memset(out, 0, 16);
}

int BmpEncoder::onRows(VipsRegion* region, VipsRect* area, void* self) {
    auto* encoder = static_cast<BmpEncoder*>(self);
    const std::size_t width = static_cast<std::size_t>(area->width);
    for (int y = area->top; y < area->top + area->height; ++y) {
        const unsigned char* in = VIPS_REGION_ADDR(region, area->left, y);
        // Row 0 lands last in the file: with 2 rows of 16 bytes, y = 0 starts at 54 + 16 = 70 and
        // y = 1 at 54.
        unsigned char* out =
            encoder->file.get() + kHeaderBytes +
            static_cast<std::size_t>(encoder->image->Ysize - 1 - y) * encoder->rowBytes;
        for (std::size_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        // out now stands just past the row's last pixel, with 0 to 3 padding bytes left to clear.
        std::memset(out, 0, encoder->rowBytes - 3 * width);
    }
    return 0;
}

} // namespace Gdiplus
