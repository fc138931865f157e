// Encodes a 3-band 8-bit sRGB picture as the classic 24-bit BMP that ImageMagick writes for
// "bmp3", byte for byte: a 40-byte header without resolution, then the rows bottom-up, each
// padded to 4 bytes. The rows are computed strip by strip into the file held in memory,
// which then goes to the target whole. Owns that buffer; throws only std::bad_alloc.
#pragma once

#include "CodecStatus.h"

#include <cstddef>
#include <memory>
#include <vips/vips.h>

namespace Gdiplus {

class BmpEncoder {
public:
    static bool accepts(const VipsImage* image);

    // image must be one that accepts() takes.
    explicit BmpEncoder(VipsImage* image);
    BmpEncoder(const BmpEncoder&) = delete;
    BmpEncoder& operator=(const BmpEncoder&) = delete;

    // Ok once the whole file has gone to target; Damaged when the pixels could not be
    // computed (libvips' error buffer says why); CannotWrite when a write to target failed.
    CodecStatus encode(VipsTarget* target);

private:
    static int onRows(VipsRegion* region, VipsRect* area, void* self);
    void writeHeader();

    VipsImage* image;
    std::size_t rowBytes;
    std::size_t fileSize;
    std::unique_ptr<unsigned char[]> file;
};

} // namespace Gdiplus
