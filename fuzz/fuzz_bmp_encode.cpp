// Fuzzes the engine's BMP encoder with RGB pictures of fuzzer-chosen size and pixels: every
// file it writes must be the one ImageMagick writes for the same picture, byte for byte.
#include "BmpEncoder.h"
#include "FuzzPicture.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzPicture picture(data, size, {3}, 512);
    if (picture.image() == nullptr || !Gdiplus::BmpEncoder::accepts(picture.image())) {
        return 0;
    }
    const std::string file = FuzzPicture::encoded(
        [&](VipsTarget* target) { return Gdiplus::BmpEncoder(picture.image()).encode(target); });
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_magicksave_buffer(picture.image(), &buffer, &length, "format", "bmp3", nullptr) != 0) {
        std::abort();
    }
    const bool same = file == std::string(static_cast<const char*>(buffer), length);
    g_free(buffer);
    if (!same) {
        std::abort();
    }
    return 0;
}
