// A picture made from a fuzzer's bytes for the encoders: the first bytes choose its width,
// height and bands within bounds, the rest are its pixels, repeated to fill it. Also
// starts libvips once and runs an encoder into memory. Owns the libvips image.
#pragma once

#include "CodecStatus.h"
#include "GObjectRef.h"
#include "GdiplusFlat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <vips/vips.h>

using Gdiplus::GObjectRef;

class FuzzPicture {
public:
    // bands is one of the choices given; width and height are 1 to maxSide.
    FuzzPicture(const std::uint8_t* data, std::size_t size, const std::vector<int>& bandChoices,
                int maxSide) {
        startLibrary();
        const auto byteAt = [&](std::size_t at) -> unsigned { return at < size ? data[at] : 0; };
        width = 1 + static_cast<int>((byteAt(0) | byteAt(1) << 8) % maxSide);
        height = 1 + static_cast<int>((byteAt(2) | byteAt(3) << 8) % maxSide);
        bands = bandChoices[byteAt(4) % bandChoices.size()];
        pixels.resize(static_cast<std::size_t>(width) * height * bands);
        const std::size_t offered = size > kChoiceBytes ? size - kChoiceBytes : 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = offered == 0 ? 0 : data[kChoiceBytes + i % offered];
        }
        const VipsInterpretation type =
            bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
        picture = GObjectRef<VipsImage>(vips_image_new_from_memory(
            pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR));
        GObjectRef<VipsImage> typed;
        if (picture &&
            vips_copy(picture.get(), typed.out(), "interpretation", type, nullptr) == 0) {
            picture = std::move(typed);
        }
    }

    // Starts libvips once for the whole fuzzing run.
    static void startLibrary() {
        static const bool started = [] {
            ULONG_PTR token = 0;
            Gdiplus::GdiplusStartupInput input;
            return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
        }();
        (void)started;
    }

    VipsImage* image() const { return picture.get(); }
    const std::vector<unsigned char>& bytes() const { return pixels; }

    // The file an encoder writes to a memory target, or empty when it fails.
    template <typename Encode> static std::string encoded(const Encode& encode) {
        GObjectRef<VipsTarget> target(vips_target_new_to_memory());
        if (encode(target.get()) != Gdiplus::CodecStatus::Ok) {
            vips_error_clear();
            return {};
        }
        VipsBlob* blob = nullptr;
        g_object_get(target.get(), "blob", &blob, nullptr);
        std::size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        std::string file(static_cast<const char*>(data), length);
        vips_area_unref(VIPS_AREA(blob));
        return file;
    }

    // The decoded pixels of an image, or empty when they cannot be had.
    static std::vector<unsigned char> pixelsOf(VipsImage* image) {
        std::size_t length = 0;
        void* memory = vips_image_write_to_memory(image, &length);
        if (memory == nullptr) {
            vips_error_clear();
            return {};
        }
        std::vector<unsigned char> copy(static_cast<unsigned char*>(memory),
                                        static_cast<unsigned char*>(memory) + length);
        g_free(memory);
        return copy;
    }

    int width = 0;
    int height = 0;
    int bands = 0;

private:
    static constexpr std::size_t kChoiceBytes = 5;
    std::vector<unsigned char> pixels;
    GObjectRef<VipsImage> picture;
};
