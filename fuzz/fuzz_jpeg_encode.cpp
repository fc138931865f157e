// Fuzzes the engine's JPEG encoder with grey and RGB pictures of fuzzer-chosen size and
// pixels: every file it writes must read back through libvips' loader at its size and
// bands.
#include "FuzzPicture.h"
#include "JpegEncoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzPicture picture(data, size, {1, 3}, 512);
    if (picture.image() == nullptr || !Gdiplus::JpegEncoder::accepts(picture.image())) {
        return 0;
    }
    const std::string file = FuzzPicture::encoded(
        [&](VipsTarget* target) { return Gdiplus::JpegEncoder::encode(picture.image(), target); });
    GObjectRef<VipsImage> decoded;
    if (file.empty() ||
        vips_jpegload_buffer(const_cast<char*>(file.data()), file.size(), decoded.out(), "fail_on",
                             VIPS_FAIL_ON_WARNING, nullptr) != 0 ||
        decoded.get()->Xsize != picture.width || decoded.get()->Ysize != picture.height ||
        decoded.get()->Bands != picture.bands ||
        FuzzPicture::pixelsOf(decoded.get()).size() != picture.bytes().size()) {
        std::abort();
    }
    return 0;
}
