/*
 * Tells image forms apart by comparing a file's first bytes with fixed signatures. imageFormatOf()
 * tries the plain prefixes, then addedFormatOf() for the forms that need a look further in;
 * otherImageFormatOf() searches a table of its own, with an offset for each entry. The two lookups
 * overlap: a head with "ftypheic" at byte 4 is Heif to one and "HEIF" to the other.
 */
#include "ImageFormat.h"

namespace Gdiplus {
namespace {

using namespace std::string_view_literals;

struct Signature {
    std::string_view magic;
    ImageFormat format;
};

// The sv suffix keeps the zero bytes: "II*\0"sv is 4 long, where a view made from the plain
// literal would stop at 3.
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

// The major brands of HEIF still images and sequences, HEVC and AV1 (AVIF) coded.
constexpr std::string_view kHeifBrands[] = {"heic"sv, "heix"sv, "hevc"sv, "hevx"sv,
                                            "heim"sv, "heis"sv, "hevm"sv, "hevs"sv,
                                            "mif1"sv, "msf1"sv, "avif"sv, "avis"sv};

std::optional<ImageFormat> addedFormatOf(std::string_view head) {
    // The size test must come first, as substr() throws when its start lies past the end. Bytes 4
    // to 7 are the RIFF length, which differs by file and is not compared.
    if (head.size() >= 12 && head.substr(0, 4) == "RIFF"sv && head.substr(8, 4) == "WEBP"sv) {
        return ImageFormat::Webp;
    }
    if (head.size() >= 12 && head.substr(4, 4) == "ftyp"sv) {
        for (const std::string_view brand : kHeifBrands) {
            if (head.substr(8, 4) == brand) {
                return ImageFormat::Heif;
            }
        }
    }
    // These start at 0, where substr() cannot throw; a short head gives a shorter view that
    // matches nothing.
    if (head.substr(0, 2) == "\xFF\x0A"sv || head.substr(0, 12) == "\0\0\0\x0CJXL \r\n\x87\n"sv) {
        return ImageFormat::Jxl;
    }
    return std::nullopt;
}

} // namespace

// Must name the same formats that addedFormatOf() can return.
bool isAddedFormat(ImageFormat format) {
    return format == ImageFormat::Webp || format == ImageFormat::Heif || format == ImageFormat::Jxl;
}

std::string_view otherImageFormatOf(std::string_view head) {
    for (const OtherSignature& signature : kOtherSignatures) {
        // Guards substr() against a start past the end: a 5-byte head skips the entry at offset 8,
        // while an 8-byte head gives an empty view there and no match.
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
    // The added formats are returned whether or not the run asks for them; no setting is consulted
    // here.
    return addedFormatOf(head);
}

} // namespace Gdiplus
