/*
 * Describes the available encoders from one constant table, and finds a format by its encoder
 * identifier. A caller takes count() and byteSize(), provides a block of that many bytes, and has
 * write() fill it with an array of records followed by the texts and signatures they point to.
 * byteSize() and write() have to agree on what each entry takes up, so a change to one needs the
 * same change in the other.
 */
#include "ImageEncoderList.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <string_view>

namespace Gdiplus {
namespace {

// One row of the table, from which write() makes one record; formatOf() uses only the format and
// clsid.
struct EncoderEntry {
    EncoderFormat format;
    CLSID clsid;
    GUID formatId;
    const WCHAR* codecName;
    const WCHAR* description;
    const WCHAR* extensions;
    const WCHAR* mimeType;
    // Has to be at least 1 and divide the size of signatures evenly, since write() gets the size
    // of one pattern by that division.
    DWORD signatureCount;
    std::string_view signatures; // signatureCount patterns of equal size, one after another
};

// The platform's own identifiers, so that callers that know them find the same encoders.
constexpr EncoderEntry kEncoders[] = {
    {EncoderFormat::Bmp,
     {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"Built-in BMP Codec",
     L"BMP",
     L"*.BMP;*.DIB;*.RLE",
     L"image/bmp",
     1,
     std::string_view("BM", 2)},
    {EncoderFormat::Jpeg,
     {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"Built-in JPEG Codec",
     L"JPEG",
     L"*.JPG;*.JPEG;*.JPE;*.JFIF",
     L"image/jpeg",
     1,
     std::string_view("\xFF\xD8", 2)},
    {EncoderFormat::Gif,
     {0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"Built-in GIF Codec",
     L"GIF",
     L"*.GIF",
     L"image/gif",
     2,
     std::string_view("GIF87aGIF89a", 12)},
    {EncoderFormat::Tiff,
     {0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"Built-in TIFF Codec",
     L"TIFF",
     L"*.TIF;*.TIFF",
     L"image/tiff",
     2,
     std::string_view("II*\0MM\0*", 8)},
    {EncoderFormat::Png,
     {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"Built-in PNG Codec",
     L"PNG",
     L"*.PNG",
     L"image/png",
     1,
     std::string_view("\x89PNG\r\n\x1A\n", 8)},
    // Formats the platform's own library has no encoder for get identifiers of this
    // library's own; their signatures are the file's first bytes where those are fixed
    // (an AVIF file's box type, which follows its four-byte size).
    {EncoderFormat::Webp,
     {0x7A3E5C01, 0x61D2, 0x4F0B, {0x8E, 0x4A, 0x54, 0x41, 0x56, 0x52, 0x4F, 0x01}},
     {0x7A3E5C81, 0x61D2, 0x4F0B, {0x8E, 0x4A, 0x54, 0x41, 0x56, 0x52, 0x4F, 0x01}},
     L"Built-in WebP Codec",
     L"WEBP",
     L"*.WEBP",
     L"image/webp",
     1,
     std::string_view("RIFF", 4)},
    {EncoderFormat::Avif,
     {0x7A3E5C02, 0x61D2, 0x4F0B, {0x8E, 0x4A, 0x54, 0x41, 0x56, 0x52, 0x4F, 0x02}},
     {0x7A3E5C82, 0x61D2, 0x4F0B, {0x8E, 0x4A, 0x54, 0x41, 0x56, 0x52, 0x4F, 0x02}},
     L"Built-in AVIF Codec",
     L"AVIF",
     L"*.AVIF",
     L"image/avif",
     1,
     std::string_view("ftypavif", 8)},
    {EncoderFormat::Jxl,
     {0x7A3E5C03, 0x61D2, 0x4F0B, {0x8E, 0x4A, 0x54, 0x41, 0x56, 0x52, 0x4F, 0x03}},
     {0x7A3E5C83, 0x61D2, 0x4F0B, {0x8E, 0x4A, 0x54, 0x41, 0x56, 0x52, 0x4F, 0x03}},
     L"Built-in JPEG XL Codec",
     L"JXL",
     L"*.JXL",
     L"image/jxl",
     1,
     std::string_view("\xFF\x0A", 2)},
};

constexpr DWORD kFlagEncoder = 0x1;
constexpr DWORD kFlagDecoder = 0x2;
constexpr DWORD kFlagSupportBitmap = 0x4;
constexpr DWORD kFlagBuiltin = 0x10000;

// Counts the terminating zero too, so a text copied with this size ends properly in the block.
std::size_t textBytes(const WCHAR* text) {
    return (std::wcslen(text) + 1) * sizeof(WCHAR);
}

// The bytes an entry needs beyond its record. For BMP the texts take 19 + 4 + 18 + 10 = 51 wide
// characters with their terminators, and the two-byte signature with its mask adds 4 bytes.
std::size_t entryBytes(const EncoderEntry& entry) {
    // Each signature has a mask of the same size.
    return textBytes(entry.codecName) + textBytes(entry.description) + textBytes(entry.extensions) +
           textBytes(entry.mimeType) + 2 * entry.signatures.size();
}

// Lays one text or byte run down at the cursor and returns where it went.
template <typename T> const T* place(unsigned char*& cursor, const T* data, std::size_t bytes) {
    // The cursor is taken by reference and moves past the copied run, so successive calls pack
    // their data without gaps. Nothing here checks for the end of the block; byteSize() has to
    // have counted every run.
    std::memcpy(cursor, data, bytes);
    const T* placed = reinterpret_cast<const T*>(cursor);
    cursor += bytes;
    return placed;
}

} // namespace

UINT ImageEncoderList::count() {
    return static_cast<UINT>(std::size(kEncoders));
}

// The size of the whole block write() fills, not of the record array alone.
UINT ImageEncoderList::byteSize() {
    std::size_t total = sizeof(ImageCodecInfo) * std::size(kEncoders);
    for (const EncoderEntry& entry : kEncoders) {
        total += entryBytes(entry);
    }
    return static_cast<UINT>(total);
}

// records has to point to at least byteSize() bytes, aligned for ImageCodecInfo. The pointers
// stored in the records lead into this same block, so it has to stay in place, and be kept, as
// long as they are used; a bytewise copy of it would still point into the first one.
void ImageEncoderList::write(ImageCodecInfo* records) {
    // Texts come first so that every wide character stays aligned; the bytes go last.
    auto* cursor = reinterpret_cast<unsigned char*>(records + std::size(kEncoders));
    for (std::size_t i = 0; i < std::size(kEncoders); ++i) {
        const EncoderEntry& entry = kEncoders[i];
        ImageCodecInfo& record = records[i];
        // Clears whatever the caller's block held before the fields are filled in.
        record = ImageCodecInfo{};
        record.Clsid = entry.clsid;
        record.FormatID = entry.formatId;
        record.CodecName = place(cursor, entry.codecName, textBytes(entry.codecName));
        record.DllName = nullptr;
        record.FormatDescription = place(cursor, entry.description, textBytes(entry.description));
        record.FilenameExtension = place(cursor, entry.extensions, textBytes(entry.extensions));
        record.MimeType = place(cursor, entry.mimeType, textBytes(entry.mimeType));
        record.Flags = kFlagEncoder | kFlagDecoder | kFlagSupportBitmap | kFlagBuiltin;
        record.Version = 1;
        record.SigCount = entry.signatureCount;
        // The size of one pattern, not of the run: GIF has 12 / 2 = 6 bytes and TIFF 8 / 2 = 4.
        record.SigSize = static_cast<DWORD>(entry.signatures.size() / entry.signatureCount);
    }
    // A second pass, because the cursor has to be past the texts of all entries before the first
    // signature byte is placed.
    for (std::size_t i = 0; i < std::size(kEncoders); ++i) {
        const std::string_view signatures = kEncoders[i].signatures;
        records[i].SigPattern =
            place(cursor, reinterpret_cast<const BYTE*>(signatures.data()), signatures.size());
        BYTE* mask = cursor;
        // Every bit of a pattern counts in a comparison. The mask covers all the entry's patterns,
        // so GIF's two get 12 bytes of 0xFF.
        std::memset(mask, 0xFF, signatures.size());
        cursor += signatures.size();
        records[i].SigMask = mask;
    }
}

// Compares encoder identifiers only; a formatId passed here finds nothing. An unknown identifier
// gives an empty result, which saveRendered() answers with FileNotFound.
std::optional<EncoderFormat> ImageEncoderList::formatOf(const CLSID& clsid) {
    for (const EncoderEntry& entry : kEncoders) {
        if (entry.clsid == clsid) {
            return entry.format;
        }
    }
    return std::nullopt;
}

} // namespace Gdiplus
