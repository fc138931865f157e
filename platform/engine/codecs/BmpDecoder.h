// Reads the common uncompressed BMP forms (8-bit palette, 24 and 32 bits, with the 40-,
// 108- or 124-byte header) into a lazily decoded libvips image, the same bands, pixels and
// resolution that ImageMagick's reader gives. A file it cannot vouch for is declined, so
// ImageMagick's reader keeps its verdict on it. Throws only std::bad_alloc.
#pragma once

#include "CodecStatus.h"
#include "GObjectRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {

class BmpDecoder {
public:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

    // Ok with the picture of file in image, which shares file and decodes its rows when
    // they are read. NotThisFormat without the BMP signature; Declined, with image empty,
    // for a file that is not one of the forms read here.
    static CodecStatus decode(Bytes file, GObjectRef<VipsImage>& image);

    BmpDecoder(const BmpDecoder&) = delete;
    BmpDecoder& operator=(const BmpDecoder&) = delete;

private:
    BmpDecoder() = default;
    CodecStatus readHeader();
    bool indicesFitPalette() const;
    bool hasAlpha() const;
    static int generate(VipsRegion* out, void* sequence, void* decoder, void*, gboolean* stop);
    void decodeRow(int y, int left, int count, unsigned char* out) const;
    // Stored row number stored, counted from the start of the pixels.
    std::span<const unsigned char> row(int stored) const;

    Bytes file;
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    int bitsPerPixel = 0;
    int bands = 3;
    std::size_t rowBytes = 0;
    std::span<const unsigned char> pixels;  // every row, within file
    std::span<const unsigned char> palette; // 4 bytes a colour, within file
    std::uint32_t xPixelsPerMetre = 0;
    std::uint32_t yPixelsPerMetre = 0;
    std::size_t colours = 0;
};

} // namespace Gdiplus
