// Reads a PNG file's chunks from the signature to the first image data chunk, checking
// them as libpng does before it reports a header. Throws only std::bad_alloc.
#pragma once

#include "HeaderSize.h"
#include "ReadableFile.h"

#include <optional>

namespace Gdiplus {

class PngHeader {
public:
    // The size, only for a file whose IHDR is valid within libvips' limits and whose
    // chunks before the first IDAT are whole, with correct CRCs, and of kinds libpng
    // accepts there (at most one valid PLTE; no other critical chunk). None for any other
    // file, whose verdict is then libvips' to give.
    static std::optional<HeaderSize> vouchedSize(const ReadableFile& file);

    PngHeader() = delete;
};

} // namespace Gdiplus
