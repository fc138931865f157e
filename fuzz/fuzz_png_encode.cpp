// Fuzzes the engine's PNG encoder with pictures of fuzzer-chosen size, bands and pixels up
// to its in-memory bound: every file it writes must read back through libvips' loader as
// exactly the pixels it was given.
#include "FuzzPicture.h"
#include "PngEncoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzPicture picture(data, size, {1, 2, 3, 4}, 400);
    if (picture.image() == nullptr || !Gdiplus::PngEncoder::accepts(picture.image())) {
        return 0;
    }
    const std::string file = FuzzPicture::encoded(
        [&](VipsTarget* target) { return Gdiplus::PngEncoder(picture.image()).encode(target); });
    GObjectRef<VipsImage> decoded;
    if (file.empty() ||
        vips_pngload_buffer(const_cast<char*>(file.data()), file.size(), decoded.out(), "fail_on",
                            VIPS_FAIL_ON_ERROR, nullptr) != 0 ||
        decoded.get()->Xsize != picture.width || decoded.get()->Ysize != picture.height ||
        decoded.get()->Bands != picture.bands ||
        FuzzPicture::pixelsOf(decoded.get()) != picture.bytes()) {
        std::abort();
    }
    return 0;
}
