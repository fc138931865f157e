// A libvips image's blob field (EXIF, XMP, IPTC, a profile) as the bytes the image holds:
// empty where the image is null or has no such field. Valid while the image keeps the field.
#pragma once

#include <string_view>
#include <vips/vips.h>

namespace Gdiplus {

inline std::string_view blobField(VipsImage* image, const char* field) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (image == nullptr || vips_image_get_typeof(image, field) == 0 ||
        vips_image_get_blob(image, field, &data, &size) != 0 || data == nullptr) {
        return {};
    }
    return std::string_view(static_cast<const char*>(data), size);
}

} // namespace Gdiplus
