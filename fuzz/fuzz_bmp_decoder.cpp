// Fuzzes the engine's own BMP decoder on bytes in memory against ImageMagick's reader, which
// keeps the verdict on every file the decoder declines: a file the decoder takes must be one
// that ImageMagick reads whole, with the same sides, bands, pixels and resolution.
#include "BmpDecoder.h"
#include "CodecOracle.h"

#include <memory>
#include <vector>

namespace {

// The engine's entry point: the decoder's image of the file, or null when it declines it.
GObjectRef<VipsImage> decodeWithEngine(const std::uint8_t* data, std::size_t size) {
    GObjectRef<VipsImage> image;
    if (Gdiplus::BmpDecoder::decode(
            std::make_shared<const std::vector<unsigned char>>(data, data + size), image) !=
        Gdiplus::CodecStatus::Ok) {
        return {};
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace CodecOracle;
    FuzzPicture::startLibrary();
    const GObjectRef<VipsImage> ours = decodeWithEngine(data, size);
    if (!ours) {
        return 0;
    }
    const std::vector<unsigned char> ourPixels = FuzzPicture::pixelsOf(ours.get());
    check(!ourPixels.empty(), "the decoder took a file whose pixels it cannot give");
    const GObjectRef<VipsImage> theirs = load(Loader::Magick, data, size);
    check(static_cast<bool>(theirs), "the decoder took a file ImageMagick refuses");
    const std::vector<unsigned char> theirPixels = FuzzPicture::pixelsOf(theirs.get());
    check(!theirPixels.empty(), "the decoder took a file whose pixels ImageMagick cannot give");
    checkSamePicture(ours.get(), ourPixels, theirs.get(), theirPixels);
    check(ours.get()->Xres == theirs.get()->Xres && ours.get()->Yres == theirs.get()->Yres,
          "the resolutions differ");
    return 0;
}
