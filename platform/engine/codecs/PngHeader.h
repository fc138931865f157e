// Reads a PNG file's chunks from the signature to the first image data chunk, checking
// them as libpng does before it reports a header. Throws only std::bad_alloc.
#pragma once

#include "CodecStatus.h"
#include "HeaderSize.h"
#include "ReadableFile.h"

namespace Gdiplus {

class PngHeader {
public:
    // Ok with size, only for a file whose IHDR is valid within libvips' limits and whose
    // chunks before the first IDAT are whole, with correct CRCs, and of kinds libpng
    // accepts there (at most one valid PLTE; no other critical chunk). NotThisFormat
    // without the PNG signature; Declined for any other file, whose verdict is then
    // libvips' to give.
    static CodecStatus vouchedSize(const ReadableFile& file, HeaderSize& size);

    PngHeader() = delete;
};

} // namespace Gdiplus
