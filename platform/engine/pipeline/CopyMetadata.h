// The source's EXIF, XMP and IPTC as a copy keeps them: the fields that describe the pixels
// made true of the copy (its size and orientation), the EXIF thumbnail and pixel positions
// dropped, and the location removed unless it is kept. A block that cannot be read (damaged
// EXIF, XMP that is not well formed, IPTC whose records overrun it) is left out whole, and
// the copy is made without it. Nothing is allocated beyond a few times the blocks' sizes.
// Throws only std::bad_alloc.
#pragma once

#include "ImageEncoderList.h"

#include <string>
#include <vips/vips.h>

namespace Gdiplus {

class CopyMetadata {
public:
    enum class Location { Removed, Kept };

    // source's fields, as libvips' loader gives them, for a copy whose pixels are stored as
    // width x height with orientation (1 to 8, or 0 for none).
    static CopyMetadata of(VipsImage* source, int width, int height, int orientation,
                           Location location);

    // Sets on image the fields format's saver writes, in the form it takes: EXIF, XMP and
    // IPTC for JPEG, XMP for TIFF (whose saver writes no EXIF and only a quarter of an
    // IPTC block), none for GIF and BMP, EXIF and XMP for any other format. Every saver goes through this step.
    void setFields(VipsImage* image, EncoderFormat format) const;

    // EXIF with its "Exif" header; XMP; IPTC's records, without the resources' wrapper.
    const std::string& exif() const { return exifBlock; }
    const std::string& xmp() const { return xmpPacket; }
    const std::string& iptcRecords() const { return iptc; }
    // The payload of a JPEG's IPTC segment, empty where no record is kept.
    std::string jpegIptc() const;

private:
    std::string exifBlock;
    std::string xmpPacket;
    std::string iptc;
};

} // namespace Gdiplus
