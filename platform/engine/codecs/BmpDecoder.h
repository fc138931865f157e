// Reads the common uncompressed BMP forms (8-bit palette, 24 and 32 bits, with the 40-,
// 108- or 124-byte header) into a lazily decoded libvips image, the same bands, pixels and
// resolution that ImageMagick's reader gives. A file it cannot vouch for is declined, so
// ImageMagick's reader keeps its verdict on it. Throws only std::bad_alloc.
#pragma once

#include "GObjectRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {

class BmpDecoder {
public:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

    // The picture of file, or null when the file is not one of the forms read here. The
    // image shares file and decodes its rows when they are read.
    static GObjectRef<VipsImage> decode(Bytes file);

    BmpDecoder(const BmpDecoder&) = delete;
    BmpDecoder& operator=(const BmpDecoder&) = delete;

private:
    BmpDecoder() = default;
    bool readHeader();
    bool indicesFitPalette() const;
    bool hasAlpha() const;
    static int generate(VipsRegion* out, void* sequence, void* decoder, void*, gboolean* stop);
    void decodeRow(int y, int left, int count, unsigned char* out) const;

    Bytes file;
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    int bitsPerPixel = 0;
    int bands = 3;
    std::size_t pixelOffset = 0;
    std::size_t rowBytes = 0;
    std::uint32_t xPixelsPerMetre = 0;
    std::uint32_t yPixelsPerMetre = 0;
    std::size_t paletteOffset = 0;
    std::size_t colours = 0;
};

} // namespace Gdiplus
