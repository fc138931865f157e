#include "ImageFormat.h"

namespace Gdiplus {
namespace {

using namespace std::string_view_literals;

struct Signature {
    std::string_view magic;
    ImageFormat format;
};

constexpr Signature kSignatures[] = {
    {"\xFF\xD8\xFF"sv, ImageFormat::Jpeg},
    {"\x89PNG\r\n\x1A\n"sv, ImageFormat::Png},
    {"GIF87a"sv, ImageFormat::Gif},
    {"GIF89a"sv, ImageFormat::Gif},
    {"II*\0"sv, ImageFormat::Tiff},
    {"MM\0*"sv, ImageFormat::Tiff},
    {"II+\0"sv, ImageFormat::Tiff},
    {"MM\0+"sv, ImageFormat::Tiff},
    {"BM"sv, ImageFormat::Bmp},
};

struct OtherSignature {
    std::size_t offset;
    std::string_view magic;
    std::string_view name;
};

// Forms a user may meet under an ending this program reads; ISO media files name their
// brand after the "ftyp" box.
constexpr OtherSignature kOtherSignatures[] = {
    {8, "WEBP"sv, "WebP"sv},
    {4, "ftypavif"sv, "AVIF"sv},
    {4, "ftypavis"sv, "AVIF"sv},
    {4, "ftypheic"sv, "HEIF"sv},
    {4, "ftypheix"sv, "HEIF"sv},
    {4, "ftyphevc"sv, "HEIF"sv},
    {4, "ftypmif1"sv, "HEIF"sv},
    {4, "ftypmsf1"sv, "HEIF"sv},
    {0, "\xFF\x0A"sv, "JPEG XL"sv},
    {0, "\0\0\0\x0CJXL \r\n\x87\n"sv, "JPEG XL"sv},
    {0, "\0\0\0\x0CjP  \r\n\x87\n"sv, "JPEG 2000"sv},
    {0, "\xFF\x4F\xFF\x51"sv, "JPEG 2000"sv},
    {0, "8BPS"sv, "Photoshop"sv},
    {0, "qoif"sv, "QOI"sv},
    {0, "v/1\x01"sv, "OpenEXR"sv},
};

} // namespace

std::string_view otherImageFormatOf(std::string_view head) {
    for (const OtherSignature& signature : kOtherSignatures) {
        if (head.size() >= signature.offset &&
            head.substr(signature.offset, signature.magic.size()) == signature.magic) {
            return signature.name;
        }
    }
    return {};
}

std::optional<ImageFormat> imageFormatOf(std::string_view head) {
    for (const Signature& signature : kSignatures) {
        if (head.substr(0, signature.magic.size()) == signature.magic) {
            return signature.format;
        }
    }
    return std::nullopt;
}

} // namespace Gdiplus
