// Encodes 8-bit grey, grey with alpha, RGB and RGBA pictures as PNG: each row takes the
// filter whose output has the least sum of magnitudes (libpng's adaptive choice), and the
// filtered rows are compressed whole with libdeflate at level 6 (libvips' encoder
// compresses only through zlib, which is slower at that level). It holds the filtered
// picture in memory, so it accepts pictures up to a bound only; larger ones go to libvips'
// streaming encoder. The image's EXIF and XMP fields, where asked for, go into eXIf and
// iTXt chunks. Owns its buffers; throws only std::bad_alloc.
#pragma once

#include "CodecStatus.h"

#include <cstddef>
#include <memory>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {

class PngEncoder {
public:
    // The largest filtered picture held in memory: about 11 megapixels of RGB.
    static constexpr std::size_t kMaxFilteredBytes = std::size_t{32} << 20;

    // Pictures whose filtered rows take fewer bytes are computed strip by strip on the
    // calling thread: libvips' sink hands every strip between threads, which costs more on
    // a small picture than computing the pipeline beside the filtering saves; larger ones
    // go through the sink, which overlaps the two on idle cores.
    static constexpr std::size_t kThreadedBytes = std::size_t{128} << 10;

    static bool accepts(const VipsImage* image);

    // image must be one that accepts() takes. With withMetadata its EXIF and XMP fields
    // are written; without, none of its fields.
    explicit PngEncoder(VipsImage* image, bool withMetadata = false);
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // Ok once the whole file has gone to target; Damaged when the pixels could not be
    // computed (libvips' error buffer says why); CannotWrite when a write to target failed.
    CodecStatus encode(VipsTarget* target);

private:
    int filterOnThisThread();
    static int onRows(VipsRegion* region, VipsRect* area, void* self);
    void filterRow(const unsigned char* row);
    int writeFile(VipsTarget* target, const unsigned char* compressed, std::size_t size) const;

    VipsImage* image;
    bool withMetadata;
    std::size_t rowBytes;
    std::size_t pixelBytes;
    std::unique_ptr<unsigned char[]> filtered; // a filter type byte, then the row, per row
    std::size_t filteredSize = 0;
    std::vector<unsigned char> current;    // the row being filtered
    std::vector<unsigned char> above;      // the row above it, zeros above the first
    std::vector<unsigned char> candidates; // each filter's output for the current row
};

} // namespace Gdiplus
