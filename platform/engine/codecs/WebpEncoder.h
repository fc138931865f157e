// Encodes 8-bit sRGB pictures, with or without alpha, as lossy WebP with libwebp called
// directly, writing the same file as libvips' saver given the same quality and effort: the
// default preset, alpha at quality 100, and the EXIF block (JpegEncoder::exifBlock) and XMP
// as chunks. The rows are computed on the calling thread, a strip at a time, so that a save
// wakes no other thread; libvips' saver hands every picture to threads of its own, which on
// small pictures leaves cores idle between files. accepts() refuses pictures with a profile
// or of other kinds, which that saver converts first. Throws only std::bad_alloc.
#pragma once

#include "CodecStatus.h"

#include <vips/vips.h>

namespace Gdiplus {

class WebpEncoder {
public:
    // libwebp's bound on either side.
    static constexpr int kMaxSide = 16383;

    // Whether this encoder writes the file libvips' saver would for the image.
    static bool accepts(VipsImage* image);

    // Ok once the whole file has gone to target; Damaged when the pixels could not be
    // computed (libvips' error buffer says why); CannotWrite when libwebp failed or a write
    // to target failed. image must be one that accepts() takes; effort is libwebp's method.
    static CodecStatus encode(VipsImage* image, VipsTarget* target, int quality, int effort);

    WebpEncoder() = delete;
};

} // namespace Gdiplus
