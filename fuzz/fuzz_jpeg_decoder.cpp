// Fuzzes the engine's own JPEG decoder on bytes in memory, at the scale the last byte
// chooses (a JPEG ignores what follows its end), against libvips' JPEG loader with the
// engine's strictness. The decoder is stricter (a warning that means lost pixels fails
// it), so where it gives pixels libvips must give the same ones at the same scale; the
// rows it hands the JPEG copy must be those pixels too.
#include "CodecOracle.h"
#include "JpegDecoder.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The engine's entry points. The image's pixels at 1/shrink, or null when the header
// cannot be read; header is libvips' header-only image of source, as the engine has it.
GObjectRef<VipsImage> decodeWithEngine(VipsSource* source, VipsImage* header, int shrink) {
    GObjectRef<VipsImage> image;
    std::size_t wholeImageBytes = 0;
    if (Gdiplus::JpegDecoder::load(source, header, shrink, image.out(), &wholeImageBytes) !=
        Gdiplus::CodecStatus::Ok) {
        vips_error_clear();
        return {};
    }
    return image;
}

// The rows the decoder hands the JPEG copy, height of them, one after another; empty when
// they cannot be had, none when they are neither grey nor RGB.
std::optional<std::vector<unsigned char>> rowsWithEngine(VipsSource* source, int shrink, int width,
                                                         int height) {
    Gdiplus::JpegDecoder::Rows rows(source, shrink, height);
    if (!rows.ready()) {
        vips_error_clear();
        return std::vector<unsigned char>();
    }
    if (rows.components() == 0) {
        return std::nullopt;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * rows.components();
    std::vector<unsigned char> all;
    unsigned char* strip[Gdiplus::JpegEncoder::kStripRows];
    for (int top = 0; top < height; top += Gdiplus::JpegEncoder::kStripRows) {
        const int count = std::min(Gdiplus::JpegEncoder::kStripRows, height - top);
        if (rows.next(top, count, strip) != Gdiplus::CodecStatus::Ok) {
            vips_error_clear();
            return std::vector<unsigned char>();
        }
        for (int y = 0; y < count; ++y) {
            all.insert(all.end(), strip[y], strip[y] + rowBytes);
        }
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace CodecOracle;
    FuzzPicture::startLibrary();
    if (size == 0 || refusedBeforeAnyLibrary(Gdiplus::ImageFormat::Jpeg, data, size)) {
        return 0;
    }
    const int chosen = 1 << (data[size - 1] & 3);
    GObjectRef<VipsSource> source(vips_source_new_from_memory(data, size));
    GObjectRef<VipsImage> header;
    if (!source || vips_jpegload_source(source.get(), header.out(), "fail_on", VIPS_FAIL_ON_ERROR,
                                        "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
        vips_error_clear();
        return 0;
    }
    if (pixelCount(header.get()) > kMaxComparedPixels) {
        return 0;
    }
    // The engine shrinks on load only a picture larger than the shrink.
    const int shrink = vips_image_get_width(header.get()) >= chosen &&
                               vips_image_get_height(header.get()) >= chosen
                           ? chosen
                           : 1;
    const GObjectRef<VipsImage> ours = decodeWithEngine(source.get(), header.get(), shrink);
    const std::vector<unsigned char> ourPixels =
        ours ? FuzzPicture::pixelsOf(ours.get()) : std::vector<unsigned char>();
    if (ourPixels.empty()) {
        return 0;
    }
    const GObjectRef<VipsImage> theirs = load(Loader::Jpeg, data, size, shrink);
    check(static_cast<bool>(theirs), "the decoder read a header libvips refuses at its scale");
    const std::vector<unsigned char> theirPixels = FuzzPicture::pixelsOf(theirs.get());
    check(!theirPixels.empty(), "the decoder gave pixels where libvips fails");
    checkSamePicture(ours.get(), ourPixels, theirs.get(), theirPixels);
    check(vips_image_guess_interpretation(ours.get()) ==
              vips_image_guess_interpretation(theirs.get()),
          "the interpretations differ");

    const int width = vips_image_get_width(ours.get());
    const int height = vips_image_get_height(ours.get());
    GObjectRef<VipsSource> again(vips_source_new_from_memory(data, size));
    const std::optional<std::vector<unsigned char>> rows =
        rowsWithEngine(again.get(), shrink, width, height);
    check(!rows || *rows == ourPixels, "the copy's rows are not the decoded pixels");
    return 0;
}
