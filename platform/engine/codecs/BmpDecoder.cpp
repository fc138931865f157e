#include "BmpDecoder.h"

#include "BmpLayout.h"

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

GObjectRef<VipsImage> BmpDecoder::decode(Bytes file) {
    std::unique_ptr<BmpDecoder> decoder(new BmpDecoder());
    decoder->file = std::move(file);
    if (!decoder->readHeader()) {
        return {};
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
        return {};
    }
    BmpDecoder* owned = decoder.release();
    g_object_set_data_full(G_OBJECT(image.get()), "tavro-bmp-decoder", owned, freeDecoder);
    if (vips_image_generate(image.get(), nullptr, generate, nullptr, owned, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    return image;
}

bool BmpDecoder::readHeader() {
    const std::size_t size = file->size();
    const unsigned char* bytes = file->data();
    if (size < kFileHeaderBytes + 40 || bytes[0] != 'B' || bytes[1] != 'M' ||
        little32(bytes + 2) != size) {
        return false;
    }
    const std::uint32_t headerBytes = little32(bytes + 14);
    if ((headerBytes != 40 && headerBytes != 108 && headerBytes != 124) ||
        size < kFileHeaderBytes + headerBytes) {
        return false;
    }
    const auto storedWidth = static_cast<std::int32_t>(little32(bytes + 18));
    const auto storedHeight = static_cast<std::int32_t>(little32(bytes + 22));
    if (storedWidth <= 0 || storedWidth > kMaxSide || storedHeight == 0 ||
        storedHeight < -kMaxSide || storedHeight > kMaxSide) {
        return false;
    }
    width = storedWidth;
    height = storedHeight < 0 ? -storedHeight : storedHeight;
    bottomUp = storedHeight > 0;
    if (static_cast<std::size_t>(width) * height > kMaxPixels) {
        return false;
    }
    bitsPerPixel = little16(bytes + 28);
    if (little16(bytes + 26) != 1 || little32(bytes + 30) != kUncompressed ||
        (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return false;
    }
    if (headerBytes > 40 && little32(bytes + 70) == kEmbeddedProfile) {
        return false;
    }
    xPixelsPerMetre = little32(bytes + 38);
    yPixelsPerMetre = little32(bytes + 42);
    const std::uint32_t coloursUsed = little32(bytes + 46);
    if (bitsPerPixel == 8) {
        if (coloursUsed > 256) {
            return false;
        }
        colours = coloursUsed == 0 ? 256 : coloursUsed;
        paletteOffset = kFileHeaderBytes + headerBytes;
        if (paletteOffset + 4 * colours > size) {
            return false;
        }
    } else if (coloursUsed > size) {
        return false;
    }
    pixelOffset = little32(bytes + 10);
    rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    const std::size_t end = pixelOffset + rowBytes * static_cast<std::size_t>(height);
    if (pixelOffset < kFileHeaderBytes + headerBytes || end > size ||
        followedByAnotherPicture(bytes + end, size - end)) {
        return false;
    }
    if (bitsPerPixel == 8 && !indicesFitPalette()) {
        return false;
    }
    // A 32-bit picture behind the plain 40-byte header has alpha when any alpha byte is set.
    bands = bitsPerPixel == 32 && headerBytes == 40 && hasAlpha() ? 4 : 3;
    return true;
}

bool BmpDecoder::indicesFitPalette() const {
    if (colours == 256) {
        return true;
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = file->data() + pixelOffset + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            if (row[x] >= colours) {
                return false;
            }
        }
    }
    return true;
}

bool BmpDecoder::hasAlpha() const {
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = file->data() + pixelOffset + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            if (row[4 * x + 3] != 0) {
                return true;
            }
        }
    }
    return false;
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
    const int stored = bottomUp ? height - 1 - y : y;
    const unsigned char* row = file->data() + pixelOffset + stored * rowBytes;
    switch (bitsPerPixel) {
    case 8: {
        const unsigned char* palette = file->data() + paletteOffset;
        for (int x = left; x < left + count; ++x, out += 3) {
            const unsigned char* entry = palette + 4 * row[x];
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
