// Fuzzes the engine's check of a file's declared lengths on bytes in memory. Damage it
// reports names a length beyond what the file holds (or a box shorter than its header). Where the
// length is one the loader must read before any pixel (a JPEG's segments up to its first scan, a
// PNG's chunks before its picture data), libvips' loader, with the engine's strictness, cannot read
// the file whole either; a chunk after the picture data is refused by the engine alone, by design.
#include "CodecOracle.h"
#include "DeclaredLengths.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The engine's entry point: the damage in words, or empty when every length fits.
std::string damageWithEngine(Gdiplus::ImageFormat format, const ReadableFile& file) {
    return Gdiplus::DeclaredLengths::damage(format, file);
}

// The declared length and the bytes left that a report names, "... declares D bytes where
// the file holds L more".
bool namesLengthBeyondFile(const std::string& damage) {
    const std::size_t at = damage.find(" declares ");
    unsigned long long declared = 0;
    unsigned long long left = 0;
    return at != std::string::npos &&
           std::sscanf(damage.c_str() + at, " declares %llu bytes where the file holds %llu more",
                       &declared, &left) == 2 &&
           declared > left;
}

// Whether a PNG's chunk frames, walked from the signature, run past the file's end before
// the first picture data chunk.
bool pngOverrunsBeforePictureData(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 8;
    while (size - at >= 8) {
        const std::uint64_t length =
            std::uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        if (std::string_view(reinterpret_cast<const char*>(data + at + 4), 4) == "IDAT") {
            return false;
        }
        if (length + 12 > size - at) {
            return true;
        }
        at += 12 + length;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace CodecOracle;
    static const MemoryFile memory;
    const std::optional<Gdiplus::ImageFormat> format = Gdiplus::imageFormatOf(
        std::string_view(reinterpret_cast<const char*>(data), size < 16 ? size : 16));
    if (!format) {
        return 0;
    }
    ReadableFile file;
    if (!memory.hold(data, size, file)) {
        return 0;
    }
    const std::string damage = damageWithEngine(*format, file);
    if (damage.empty()) {
        return 0;
    }
    // A box of the formats read on request may instead declare less than its own header.
    check(namesLengthBeyondFile(damage) ||
              damage.find(" bytes, fewer than its own header's ") != std::string::npos,
          "damage that names no length beyond the file");
    // The boxes and chunks of the formats read on request are checked for their lengths
    // alone; their loaders' verdicts are not compared.
    if (*format != Gdiplus::ImageFormat::Png && *format != Gdiplus::ImageFormat::Jpeg) {
        return 0;
    }
    if (*format == Gdiplus::ImageFormat::Png && !pngOverrunsBeforePictureData(data, size)) {
        return 0;
    }
    const GObjectRef<VipsImage> theirs =
        load(*format == Gdiplus::ImageFormat::Png ? Loader::Png : Loader::Jpeg, data, size);
    if (!theirs || pixelCount(theirs.get()) > kMaxComparedPixels) {
        return 0;
    }
    check(FuzzPicture::pixelsOf(theirs.get()).empty(), "damage in a file libvips reads whole");
    return 0;
}
