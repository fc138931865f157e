// Reads a JPEG file's markers up to its first scan with libjpeg, without decoding any
// entropy-coded data. Throws nothing.
#pragma once

#include "HeaderSize.h"
#include "ReadableFile.h"

#include <optional>

namespace Gdiplus {

class JpegHeader {
public:
    // The size, only when libjpeg reads the header without an error or a warning; libvips'
    // JPEG loader then reports the same header. None for any other file.
    static std::optional<HeaderSize> vouchedSize(const ReadableFile& file);

    JpegHeader() = delete;
};

} // namespace Gdiplus
