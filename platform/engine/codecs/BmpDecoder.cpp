/*
 * Turns a plain uncompressed BMP held in memory into a lazy libvips image. decode has readHeader
 * check the form and bounds of the whole file first, then hands the decoder to the image, which
 * calls generate for each region it needs. The palette and pixels are read from the file's bytes,
 * so the decoder keeps the file for as long as the image lives. Because the checks come first, the
 * row code does no bounds checks and cannot fail. Forms it does not handle give Declined.
 */
#include "BmpDecoder.h"

#include "BmpHeader.h"
#include "BmpLayout.h"
#include "ByteReader.h"

#include <limits>

namespace Gdiplus {
namespace {

using namespace BmpLayout;

// The colour space tag of a V4 or V5 header whose ICC profile is embedded in the file.
constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;

// ImageMagick keeps pixels per centimetre, libvips pixels per millimetre.
double pixelsPerMillimetre(std::uint32_t pixelsPerMetre) {
    // 2835 pixels per metre become 28.35 per centimetre and then 2.835 per millimetre. Each
    // division rounds on its own, so a single division by 1000 could differ in the last bit.
    return static_cast<double>(pixelsPerMetre) / 100.0 / 10.0;
}

// GObject calls this when the image is finalised, which ends the decoder's life.
void freeDecoder(void* decoder) {
    delete static_cast<BmpDecoder*>(decoder);
}

} // namespace

CodecStatus BmpDecoder::decode(Bytes file, GObjectRef<VipsImage>& picture) {
    std::unique_ptr<BmpDecoder> decoder(new BmpDecoder());
    decoder->file = std::move(file);
    if (const CodecStatus header = decoder->readHeader(); header != CodecStatus::Ok) {
        return header;
    }
    GObjectRef<VipsImage> image(vips_image_new());
    vips_image_init_fields(image.get(), decoder->width, decoder->height, decoder->bands,
                           VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB,
                           pixelsPerMillimetre(decoder->xPixelsPerMetre),
                           pixelsPerMillimetre(decoder->yPixelsPerMetre));
    // ImageMagick's reader records these two for every BMP.
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, 1);
    vips_image_set_int(image.get(), VIPS_META_N_PAGES, 1);
    // Small tiles, as ImageMagick's loader asks: the resampler's rounding follows the shape
    // of the regions it is fed, so another demand style changes scaled copies.
    if (vips_image_pipelinev(image.get(), VIPS_DEMAND_STYLE_SMALLTILE, nullptr) != 0) {
        // Declined is not reported as an error here, so libvips' message is cleared and cannot
        // turn up in a later failure's reason.
        vips_error_clear();
        return CodecStatus::Declined;
    }
    // From the next line the image owns the decoder, so the failure path below frees it by
    // dropping the image. generate receives the same pointer and may run long after decode has
    // returned.
    BmpDecoder* owned = decoder.release();
    g_object_set_data_full(G_OBJECT(image.get()), "tavro-bmp-decoder", owned, freeDecoder);
    if (vips_image_generate(image.get(), nullptr, generate, nullptr, owned, nullptr) != 0) {
        vips_error_clear();
        return CodecStatus::Declined;
    }
    picture = std::move(image);
    return CodecStatus::Ok;
}

CodecStatus BmpDecoder::readHeader() {
    const std::size_t size = file->size();
    BmpHeader::Fields fields;
    if (const CodecStatus status = BmpHeader::read(ByteReader(file->data(), size), size, fields);
        status != CodecStatus::Ok) {
        return status;
    }
    // The forms read here: a 40-, 108- or 124-byte header, uncompressed pixels of 8, 24 or
    // 32 bits, no embedded profile.
    const std::uint32_t headerBytes = fields.infoSize;
    if ((headerBytes != 40 && headerBytes != 108 && headerBytes != 124) ||
        fields.compression != kUncompressed ||
        (fields.bitsPerPixel != 8 && fields.bitsPerPixel != 24 && fields.bitsPerPixel != 32) ||
        fields.colourSpace == kEmbeddedProfile) {
        return CodecStatus::Declined;
    }
    width = fields.width;
    height = fields.height;
    bottomUp = fields.bottomUp;
    bitsPerPixel = static_cast<int>(fields.bitsPerPixel);
    xPixelsPerMetre = fields.xPixelsPerMetre;
    yPixelsPerMetre = fields.yPixelsPerMetre;
    rowBytes = static_cast<std::size_t>(fields.rowBytes);
    if (bitsPerPixel == 8) {
        if (fields.colours > 256) {
            return CodecStatus::Declined;
        }
        // A count of 0 in the header stands for the full 256 colours of an 8-bit picture.
        colours = fields.colours == 0 ? 256 : fields.colours;
        ByteReader entries(fields.palette);
        // Each entry takes four bytes, so 16 colours need 64; a palette cut short declines the
        // file.
        palette = entries.bytes(4 * colours);
        if (entries.overrun()) {
            return CodecStatus::Declined;
        }
    }
    ByteReader rest(file->data(), size);
    rest.seek(static_cast<std::size_t>(fields.pixelOffset));
    // Takes all rows at once, padding included, so this one overrun check covers each row that is
    // read later.
    pixels = rest.bytes(rowBytes * static_cast<std::size_t>(height));
    if (rest.overrun() || followedByAnotherPicture(rest)) {
        return CodecStatus::Declined;
    }
    // Needs pixels, width and colours to be set already. It scans the indices once so that
    // decodeRow can look up entries without a check.
    if (bitsPerPixel == 8 && !indicesFitPalette()) {
        return CodecStatus::Declined;
    }
    // A 32-bit picture behind the plain 40-byte header has alpha when any alpha byte is set.
    bands = bitsPerPixel == 32 && headerBytes == 40 && hasAlpha() ? 4 : 3;
    return CodecStatus::Ok;
}

bool BmpDecoder::indicesFitPalette() const {
    // A byte cannot exceed 255, so a full palette needs no scan.
    if (colours == 256) {
        return true;
    }
    for (int y = 0; y < height; ++y) {
        // Only the first width bytes are indices; the rest of the row is padding and may hold any
        // value.
        for (const unsigned char index : row(y).first(static_cast<std::size_t>(width))) {
            if (index >= colours) {
                return false;
            }
        }
    }
    return true;
}

bool BmpDecoder::hasAlpha() const {
    for (int y = 0; y < height; ++y) {
        const std::span<const unsigned char> stored = row(y);
        // The fourth byte of each pixel is alpha: for a width of 2 the loop looks at bytes 3 and
        // 7. Padding never counts.
        for (std::size_t x = 3; x < 4 * static_cast<std::size_t>(width); x += 4) {
            if (stored[x] != 0) {
                return true;
            }
        }
    }
    return false;
}

// stored counts rows in file order, which for a bottom-up picture is the reverse of the order
// shown.
std::span<const unsigned char> BmpDecoder::row(int stored) const {
    return pixels.subspan(static_cast<std::size_t>(stored) * rowBytes, rowBytes);
}

// libvips may call this from several threads at once for different regions. It only reads the
// decoder, so no lock is needed.
int BmpDecoder::generate(VipsRegion* out, void*, void* decoder, void*, gboolean*) {
    const auto* self = static_cast<const BmpDecoder*>(decoder);
    const VipsRect& area = out->valid;
    for (int y = area.top; y < area.top + area.height; ++y) {
        self->decodeRow(y, area.left, area.width,
                        reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(out, area.left, y)));
    }
    return 0;
}

void BmpDecoder::decodeRow(int y, int left, int count, unsigned char* out) const {
    // Bounded when the header was read: every row lies within the pixels, and an 8-bit
    // pixel's entry within the palette.
    const unsigned char* row = this->row(bottomUp ? height - 1 - y : y).data();
    switch (bitsPerPixel) {
    case 8: {
        for (int x = left; x < left + count; ++x, out += 3) {
            // Index 5 selects the entry at byte 20. Entries are stored blue, green, red, so the
            // copy reverses them into libvips' RGB order.
            const unsigned char* entry = palette.data() + 4 * row[x];
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
        }
        break;
    }
    case 24:
        // Starts at the region's left edge: for left = 10 the first byte read is 30.
        for (const unsigned char* in = row + 3 * left; in < row + 3 * (left + count);
             in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        break;
    // Only 32 bits remain, since readHeader declined other depths.
    default:
        for (const unsigned char* in = row + 4 * left; in < row + 4 * (left + count); in += 4) {
            *out++ = in[2];
            *out++ = in[1];
            *out++ = in[0];
            // Without alpha the fourth byte is skipped, and out moves on by three bytes per pixel
            // instead of four, matching bands.
            if (bands == 4) {
                *out++ = in[3];
            }
        }
        break;
    }
}

} // namespace Gdiplus
