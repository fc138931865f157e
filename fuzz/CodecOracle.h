// What the per-codec fuzz targets compare the engine's own codecs with: libvips' loaders
// (and through libvips ImageMagick's BMP reader) on the same bytes in memory, loaded as
// strictly as the engine loads them, and the report of a disagreement, which stops the
// run. Owns nothing beyond the images it returns.
#pragma once

#include "DeclaredLengths.h"
#include "FuzzPicture.h"
#include "HeaderSize.h"
#include "MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>
#include <vips/vips.h>

namespace CodecOracle {

// Pixels are compared only for pictures up to this many, so that a small damaged file
// declaring a huge picture costs no more than its own bytes.
constexpr long long kMaxComparedPixels = 1 << 22;

// A disagreement: what was promised and broken, then a trap, so that libFuzzer keeps the input.
[[noreturn]] inline void disagree(const char* what) {
    std::fprintf(stderr, "codec disagreement: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

inline void check(bool holds, const char* what) {
    if (!holds) {
        disagree(what);
    }
}

enum class Loader { Jpeg, Png, Magick };

// libvips' image of the bytes with the engine's strictness (fail_on error), header only
// until its pixels are read; null, with the error buffer cleared, when the load fails.
// shrink is the JPEG loader's.
inline GObjectRef<VipsImage> load(Loader loader, const std::uint8_t* data, std::size_t size,
                                  int shrink = 1) {
    FuzzPicture::startLibrary();
    GObjectRef<VipsImage> image;
    int failed = 0;
    if (loader == Loader::Magick) {
        failed = vips_magickload_buffer(const_cast<std::uint8_t*>(data), size, image.out(),
                                        "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
    } else {
        GObjectRef<VipsSource> source(vips_source_new_from_memory(data, size));
        failed =
            !source ? -1
            : loader == Loader::Jpeg
                ? vips_jpegload_source(source.get(), image.out(), "fail_on", VIPS_FAIL_ON_ERROR,
                                       "access", VIPS_ACCESS_SEQUENTIAL, "shrink", shrink, nullptr)
                : vips_pngload_source(source.get(), image.out(), "fail_on", VIPS_FAIL_ON_ERROR,
                                      "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    }
    if (failed != 0) {
        vips_error_clear();
        return {};
    }
    return image;
}

// Whether the engine refuses the bytes as damaged before any library sees them (a length
// beyond the file), as it does before every load: libvips is never handed such a file.
inline bool refusedBeforeAnyLibrary(Gdiplus::ImageFormat format, const std::uint8_t* data,
                                    std::size_t size) {
    static const MemoryFile memory;
    ReadableFile file;
    return !memory.hold(data, size, file) ||
           !Gdiplus::DeclaredLengths::damage(format, file).empty();
}

inline long long pixelCount(VipsImage* image) {
    return static_cast<long long>(vips_image_get_width(image)) * vips_image_get_height(image);
}

// Both images have the same sides, bands, sample format and pixels.
inline void checkSamePicture(VipsImage* ours, const std::vector<unsigned char>& ourPixels,
                             VipsImage* theirs, const std::vector<unsigned char>& theirPixels) {
    check(vips_image_get_width(ours) == vips_image_get_width(theirs) &&
              vips_image_get_height(ours) == vips_image_get_height(theirs),
          "the decoded sides differ");
    check(vips_image_get_bands(ours) == vips_image_get_bands(theirs), "the bands differ");
    check(vips_image_get_format(ours) == vips_image_get_format(theirs),
          "the sample formats differ");
    check(ourPixels == theirPixels, "the pixels differ");
}

enum class Vouch { SizeOnly, WholePicture };

// Runs a header reader (ReadableFile -> optional HeaderSize) on the bytes: a size it vouches
// for must be the one libvips' loader reads from the same bytes and, for WholePicture, the
// loader must also give every pixel.
template <typename Reader>
void checkVouchedSize(const std::uint8_t* data, std::size_t size, Loader loader, Vouch vouch,
                      const Reader& reader) {
    static const MemoryFile memory;
    ReadableFile file;
    if (!memory.hold(data, size, file)) {
        return;
    }
    const std::optional<Gdiplus::HeaderSize> vouched = reader(file);
    if (!vouched) {
        return;
    }
    const GObjectRef<VipsImage> theirs = load(loader, data, size);
    check(static_cast<bool>(theirs), "a vouched-for size of a file libvips refuses");
    check(vips_image_get_width(theirs.get()) == vouched->width &&
              vips_image_get_height(theirs.get()) == vouched->height,
          "a vouched-for size that is not libvips'");
    check(vouch == Vouch::SizeOnly || !FuzzPicture::pixelsOf(theirs.get()).empty(),
          "a vouched-for size of a file whose pixels libvips cannot give");
}

} // namespace CodecOracle
