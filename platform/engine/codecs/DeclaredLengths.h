// Checks the lengths a file's container declares against the bytes the file holds, before
// any library is handed the file and allocates for what it declares: every PNG chunk,
// every JPEG marker segment up to the first scan, the boxes of a HEIF or JPEG XL container
// (and those of its meta box), and a WebP file's RIFF form and chunks. A length beyond the
// file is damage.
// Throws only std::bad_alloc.
#pragma once

#include "ImageFormat.h"
#include "ReadableFile.h"

#include <string>

namespace Gdiplus {

class DeclaredLengths {
public:
    // Empty when every length checked fits in the file, else the damage in words, such as
    // "its pCAL chunk declares 1869769061 bytes where the file holds 205 more".
    static std::string damage(ImageFormat format, const ReadableFile& file);

    DeclaredLengths() = delete;
};

} // namespace Gdiplus
