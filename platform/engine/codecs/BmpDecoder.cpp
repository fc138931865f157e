#include "BmpDecoder.h"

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
    return static_cast<double>(pixelsPerMetre) / 100.0 / 10.0;
}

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
        vips_error_clear();
        return CodecStatus::Declined;
    }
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
    ByteReader in(file->data(), size);
    const bool isBmp = in.startsWith("BM");
    in.skip(2);
    const std::uint32_t recordedSize = in.u32le();
    in.skip(4);
    pixelOffset = in.u32le();
    const std::uint32_t headerBytes = in.u32le();
    if (!isBmp) {
        return CodecStatus::NotThisFormat;
    }
    if (recordedSize != size || in.overrun() ||
        (headerBytes != 40 && headerBytes != 108 && headerBytes != 124)) {
        return CodecStatus::Declined;
    }
    ByteReader info = in.sub(headerBytes - 4);
    const auto storedWidth = static_cast<std::int32_t>(info.u32le());
    const auto storedHeight = static_cast<std::int32_t>(info.u32le());
    const std::uint32_t planes = info.u16le();
    bitsPerPixel = static_cast<int>(info.u16le());
    const std::uint32_t compression = info.u32le();
    info.skip(4); // the pixels' size
    xPixelsPerMetre = info.u32le();
    yPixelsPerMetre = info.u32le();
    const std::uint32_t coloursUsed = info.u32le();
    info.skip(4); // the important colours
    std::uint32_t colourSpace = 0;
    if (headerBytes > 40) {
        info.skip(16); // the colour masks
        colourSpace = info.u32le();
    }
    if (info.overrun() || storedWidth <= 0 || storedWidth > kMaxSide || storedHeight == 0 ||
        storedHeight < -kMaxSide || storedHeight > kMaxSide) {
        return CodecStatus::Declined;
    }
    width = storedWidth;
    height = storedHeight < 0 ? -storedHeight : storedHeight;
    bottomUp = storedHeight > 0;
    if (static_cast<std::size_t>(width) * height > kMaxPixels || planes != 1 ||
        compression != kUncompressed ||
        (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
        colourSpace == kEmbeddedProfile) {
        return CodecStatus::Declined;
    }
    if (bitsPerPixel == 8) {
        if (coloursUsed > 256) {
            return CodecStatus::Declined;
        }
        colours = coloursUsed == 0 ? 256 : coloursUsed;
        palette = in.bytes(4 * colours);
        if (in.overrun()) {
            return CodecStatus::Declined;
        }
    } else if (coloursUsed > size) {
        return CodecStatus::Declined;
    }
    rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    if (pixelOffset < kFileHeaderBytes + headerBytes) {
        return CodecStatus::Declined;
    }
    ByteReader rest(file->data(), size);
    rest.seek(pixelOffset);
    pixels = rest.bytes(rowBytes * static_cast<std::size_t>(height));
    if (rest.overrun() || followedByAnotherPicture(rest)) {
        return CodecStatus::Declined;
    }
    if (bitsPerPixel == 8 && !indicesFitPalette()) {
        return CodecStatus::Declined;
    }
    // A 32-bit picture behind the plain 40-byte header has alpha when any alpha byte is set.
    bands = bitsPerPixel == 32 && headerBytes == 40 && hasAlpha() ? 4 : 3;
    return CodecStatus::Ok;
}

bool BmpDecoder::indicesFitPalette() const {
    if (colours == 256) {
        return true;
    }
    for (int y = 0; y < height; ++y) {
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
        for (std::size_t x = 3; x < 4 * static_cast<std::size_t>(width); x += 4) {
            if (stored[x] != 0) {
                return true;
            }
        }
    }
    return false;
}

std::span<const unsigned char> BmpDecoder::row(int stored) const {
    return pixels.subspan(static_cast<std::size_t>(stored) * rowBytes, rowBytes);
}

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
            const unsigned char* entry = palette.data() + 4 * row[x];
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
        }
        break;
    }
    case 24:
        for (const unsigned char* in = row + 3 * left; in < row + 3 * (left + count);
             in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        break;
    default:
        for (const unsigned char* in = row + 4 * left; in < row + 4 * (left + count); in += 4) {
            *out++ = in[2];
            *out++ = in[1];
            *out++ = in[0];
            if (bands == 4) {
                *out++ = in[3];
            }
        }
        break;
    }
}

} // namespace Gdiplus
