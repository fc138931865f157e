// A JPEG copy of a JPEG source at its own size (the only size the decoder gives straight:
// its reduced scales stop at 1.5 times a copy's) that needs nothing between decoder and
// encoder: no resampling, no colour conversion, no alpha. Its rows go from libjpeg's
// decoder to JpegEncoder without a libvips image, and the file is the one the pipeline and
// libvips' saver would write. Owns the decode and the share of the memory budget it holds;
// throws only std::bad_alloc.
#pragma once

#include "CopyMetadata.h"
#include "GdiplusTypes.h"
#include "ImageSource.h"
#include "JpegDecoder.h"
#include "JpegEncoder.h"
#include "MemoryBudget.h"

#include <memory>
#include <vips/vips.h>

namespace Gdiplus {

class JpegCopy {
public:
    // Whether the copy of source at width x height, colour managed or not, is one.
    static bool applies(const ImageSource& source, bool colourManaged, int width, int height);

    // source must outlive the copy; orientation is the source's (1 to 8), or 0 for none.
    JpegCopy(const ImageSource& source, int width, int height, int orientation);
    JpegCopy(const JpegCopy&) = delete;
    JpegCopy& operator=(const JpegCopy&) = delete;

    // Reads the header again and waits for the decoder's share of the memory budget: Ok,
    // or the status the pipeline gives for a header it cannot read.
    Status open();
    // As the encoder gives it: Ok once the whole file has gone to target, Damaged when
    // decoding failed, CannotWrite when encoding or a write failed. Requires a successful
    // open().
    CodecStatus encode(VipsTarget* target);
    // The encoder's quality, 1 to 100 (90 unless set).
    void setQuality(int quality) { picture.quality = quality; }
    // Keeps the source's metadata as CopyMetadata makes it fit for this copy.
    void keepMetadata(CopyMetadata::Location location);

private:
    const ImageSource& source;
    JpegEncoder::Picture picture;
    int shrink;
    std::unique_ptr<JpegDecoder::Rows> rows;
    MemoryBudget::Reservation reservation;
};

} // namespace Gdiplus
