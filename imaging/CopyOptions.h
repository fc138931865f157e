// What the options that change a copy ask for: the resize parameter's W,H as a box to fit
// in or to fill, never larger than the source, the JPEG quality, and the source's metadata
// kept, with or without its location. The default asks for nothing: copies are made as the
// resize parameter alone says.
#pragma once

#include <string>

namespace Korin {

struct CopyOptions {
    enum class Box : char {
        None, // W,H are the copy's sides
        Fit,  // the largest size within W x H with the source's aspect ratio
        Fill, // covers W x H with the source's aspect ratio, cropped to W x H about the centre
    };
    static constexpr int kDefaultQuality = 90;

    Box box = Box::None;
    // No copy larger than its source on either side.
    bool shrinkOnly = false;
    // JPEG copies' quality, 1 to 100.
    int quality = kDefaultQuality;
    // The source's EXIF, XMP and IPTC kept where the copy's format carries them; its
    // location only with keepLocation, which needs keepMetadata.
    bool keepMetadata = false;
    bool keepLocation = false;

    bool isDefault() const {
        return box == Box::None && !shrinkOnly && quality == kDefaultQuality && !keepMetadata &&
               !keepLocation;
    }
    // "fit,shrink-only,quality=82,keep-metadata": the options a copy's record keeps; empty
    // for the default.
    std::string recordText() const {
        std::string text = box == Box::Fit ? "fit" : box == Box::Fill ? "fill" : "";
        if (shrinkOnly) {
            text.append(text.empty() ? "" : ",").append("shrink-only");
        }
        if (quality != kDefaultQuality) {
            text.append(text.empty() ? "" : ",").append("quality=" + std::to_string(quality));
        }
        if (keepMetadata) {
            text.append(text.empty() ? "" : ",").append("keep-metadata");
        }
        if (keepLocation) {
            text.append(text.empty() ? "" : ",").append("keep-location");
        }
        return text;
    }

    bool operator==(const CopyOptions&) const = default;
};

} // namespace Korin
