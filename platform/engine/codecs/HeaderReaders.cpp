#include "HeaderReaders.h"

#include "BmpHeader.h"
#include "DeclaredLengths.h"
#include "JpegHeader.h"
#include "PngHeader.h"

#include <string_view>

namespace Gdiplus {

std::optional<HeaderSize> HeaderReaders::vouchedSize(ImageFormat format, const ReadableFile& file) {
    switch (format) {
    case ImageFormat::Bmp:
        return BmpHeader::vouchedSize(file);
    case ImageFormat::Jpeg:
        return JpegHeader::vouchedSize(file);
    case ImageFormat::Png:
        return PngHeader::vouchedSize(file);
    case ImageFormat::Gif:
    case ImageFormat::Tiff:
    default:
        return std::nullopt;
    }
}

std::optional<HeaderSize> HeaderReaders::vouchedFileSize(const std::string& path) {
    ReadableFile file;
    if (path.empty() || file.open(path.c_str()) != 0 ||
        file.kind() != ReadableFile::Kind::Regular) {
        return std::nullopt;
    }
    char head[16];
    const std::int64_t headSize = file.readAt(head, sizeof head, 0);
    if (headSize < 0) {
        return std::nullopt;
    }
    const std::optional<ImageFormat> format =
        imageFormatOf(std::string_view(head, static_cast<std::size_t>(headSize)));
    if (!format || !DeclaredLengths::damage(*format, file).empty()) {
        return std::nullopt;
    }
    return vouchedSize(*format, file);
}

} // namespace Gdiplus
