// The built-in encoders offered to callers, in the platform's record layout: one buffer
// with the ImageCodecInfo records first and the texts and signatures they point to after
// them. Holds no state; throws nothing.
#pragma once

#include "GdiplusTypes.h"

#include <optional>

namespace Gdiplus {

enum class EncoderFormat { Bmp, Jpeg, Gif, Tiff, Png, Webp, Avif, Jxl };

class ImageEncoderList {
public:
    static UINT count();
    static UINT byteSize();
    // Fills a buffer of at least byteSize() bytes, suitably aligned for the records.
    static void write(ImageCodecInfo* records);
    static std::optional<EncoderFormat> formatOf(const CLSID& clsid);
};

} // namespace Gdiplus
