/*
 * Picks the header reader by format and, given only a path, first runs the checks a file must pass
 * before that reader sees it. On the path route each failure gives the same empty result, with no
 * reason.
 */
#include "HeaderReaders.h"

#include "BmpHeader.h"
#include "DeclaredLengths.h"
#include "JpegHeader.h"
#include "PngHeader.h"

#include <string_view>

namespace Gdiplus {

CodecStatus HeaderReaders::vouchedSize(ImageFormat format, const ReadableFile& file,
                                       HeaderSize& size) {
    switch (format) {
    case ImageFormat::Bmp:
        return BmpHeader::vouchedSize(file, size);
    case ImageFormat::Jpeg:
        return JpegHeader::vouchedSize(file, size);
    case ImageFormat::Png:
        return PngHeader::vouchedSize(file, size);
    default:
        return CodecStatus::Declined;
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
    // A file shorter than 16 bytes gives a shorter view, so unread bytes of head are never
    // compared.
    const std::optional<ImageFormat> format =
        imageFormatOf(std::string_view(head, static_cast<std::size_t>(headSize)));
    if (!format || !DeclaredLengths::damage(*format, file).empty()) {
        return std::nullopt;
    }
    HeaderSize size{};
    // A GIF gets this far but has no reader, so its Declined ends as no size.
    if (vouchedSize(*format, file, size) != CodecStatus::Ok) {
        return std::nullopt;
    }
    return size;
}

} // namespace Gdiplus
