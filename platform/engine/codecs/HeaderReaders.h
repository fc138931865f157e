// The engine's own header readers by format: a file's size only where the reader vouches for
// it, that is where libvips' header read of the same file gives the same verdict and size.
// Throws only std::bad_alloc.
#pragma once

#include "CodecStatus.h"
#include "HeaderSize.h"
#include "ImageFormat.h"
#include "ReadableFile.h"

#include <optional>
#include <string>

namespace Gdiplus {

class HeaderReaders {
public:
    // Ok with the size where format's reader vouches for it; Declined for a format without
    // a reader.
    static CodecStatus vouchedSize(ImageFormat format, const ReadableFile& file, HeaderSize& size);
    // The size of the file at path (file-system bytes) where the header-only open would
    // succeed with the vouched size: a regular file of a known format whose declared
    // lengths show no damage and whose reader vouches for it. None for any other file.
    static std::optional<HeaderSize> vouchedFileSize(const std::string& path);

    HeaderReaders() = delete;
};

} // namespace Gdiplus
