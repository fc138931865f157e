/*
 * Compares the head with a table of signatures and returns the format of the first match.
 */
#include "ImageFormat.h"

namespace Gdiplus {
namespace {

using namespace std::string_view_literals;

struct Signature {
    std::string_view magic;
    ImageFormat format;
};

// The sv suffix keeps zero bytes: "II*\0"sv is four bytes long, not three.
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

} // namespace

std::optional<ImageFormat> imageFormatOf(std::string_view head) {
    for (const Signature& signature : kSignatures) {
        // substr stops at the end of head, so a head shorter than the signature cannot match.
        if (head.substr(0, signature.magic.size()) == signature.magic) {
            return signature.format;
        }
    }
    return std::nullopt;
}

} // namespace Gdiplus
