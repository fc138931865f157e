// Fuzzes the engine's own PNG decoder on bytes in memory against libvips' PNG loader with
// the engine's strictness. A file the decoder takes on must be of the forms it reads (not
// interlaced, 8 bits a sample, no palette, transparency, profile or EXIF) with libvips'
// bands, interpretation and resolution; it hands any file failing a check to libvips, so
// both must succeed or fail together and give the same pixels.
#include "CodecOracle.h"
#include "PngDecoder.h"

#include <vector>

namespace {

// The engine's entry point: the decoder's image of the PNG in source, or null when it does
// not take the file on. wholeImageBytes as the decoder gives it.
GObjectRef<VipsImage> decodeWithEngine(VipsSource* source, std::size_t& wholeImageBytes) {
    GObjectRef<VipsImage> image;
    if (Gdiplus::PngDecoder::load(source, image.out(), &wholeImageBytes) !=
        Gdiplus::CodecStatus::Ok) {
        return {};
    }
    return image;
}

bool hasField(VipsImage* image, const char* name) {
    return vips_image_get_typeof(image, name) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace CodecOracle;
    FuzzPicture::startLibrary();
    if (refusedBeforeAnyLibrary(Gdiplus::ImageFormat::Png, data, size)) {
        return 0;
    }
    // As the engine does: libvips reads the header, then the decoder reads the same source.
    GObjectRef<VipsSource> source(vips_source_new_from_memory(data, size));
    const GObjectRef<VipsImage> header = load(Loader::Png, data, size);
    std::size_t wholeImageBytes = 0;
    const GObjectRef<VipsImage> ours = decodeWithEngine(source.get(), wholeImageBytes);
    if (!ours) {
        return 0;
    }
    const bool small = pixelCount(ours.get()) <= kMaxComparedPixels &&
                       wholeImageBytes <= Gdiplus::PngDecoder::kMaxInflatedBytes;
    if (!header) {
        check(!small || FuzzPicture::pixelsOf(ours.get()).empty(),
              "the decoder gave pixels of a file whose header libvips refuses");
        return 0;
    }
    VipsImage* theirs = header.get();
    int interlaced = 0;
    check(!hasField(theirs, "interlaced") ||
              (vips_image_get_int(theirs, "interlaced", &interlaced) == 0 && interlaced == 0),
          "the decoder took an interlaced file");
    check(!hasField(theirs, "palette-bit-depth") && !hasField(theirs, "bits-per-sample"),
          "the decoder took a palette file");
    check(!hasField(theirs, VIPS_META_ICC_NAME) && !hasField(theirs, VIPS_META_EXIF_NAME),
          "the decoder took a file with a profile or EXIF");
    check(vips_image_get_width(ours.get()) == vips_image_get_width(theirs) &&
              vips_image_get_height(ours.get()) == vips_image_get_height(theirs) &&
              vips_image_get_bands(ours.get()) == vips_image_get_bands(theirs) &&
              vips_image_get_format(ours.get()) == vips_image_get_format(theirs) &&
              vips_image_get_interpretation(ours.get()) == vips_image_get_interpretation(theirs),
          "the decoder's image fields are not libvips'");
    check(ours.get()->Xres == theirs->Xres && ours.get()->Yres == theirs->Yres,
          "the resolutions differ");
    if (!small) {
        return 0;
    }
    const std::vector<unsigned char> ourPixels = FuzzPicture::pixelsOf(ours.get());
    const GObjectRef<VipsImage> whole = load(Loader::Png, data, size);
    const std::vector<unsigned char> theirPixels =
        whole ? FuzzPicture::pixelsOf(whole.get()) : std::vector<unsigned char>();
    check(ourPixels.empty() == theirPixels.empty(),
          "the decoder and libvips disagree on whether the pixels can be read");
    if (!ourPixels.empty()) {
        checkSamePicture(ours.get(), ourPixels, whole.get(), theirPixels);
    }
    return 0;
}
