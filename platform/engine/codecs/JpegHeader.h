// Reads a JPEG file's markers up to its first scan with libjpeg, without decoding any
// entropy-coded data. Throws nothing.
#pragma once

#include "CodecStatus.h"
#include "HeaderSize.h"
#include "ReadableFile.h"

namespace Gdiplus {

class JpegHeader {
public:
    // Ok with size, only when libjpeg reads the header without an error or a warning;
    // libvips' JPEG loader then reports the same header. Declined for any other file,
    // whose verdict is then libvips' to give.
    static CodecStatus vouchedSize(const ReadableFile& file, HeaderSize& size);

    JpegHeader() = delete;
};

} // namespace Gdiplus
