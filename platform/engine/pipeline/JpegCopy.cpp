/*
 * Passes JPEG rows straight from the decoder to the encoder when a copy needs no pixel work.
 * applies() decides from the header alone, so a refusal costs no decoding. After construction,
 * open() must succeed before encode(), which pulls the rows that open() set up; quality and
 * metadata only change the picture description that encode() hands over.
 */
#include "JpegCopy.h"

#include "FileTimeLimit.h"
#include "ImagePipeline.h"
#include "ImagingStatus.h"

namespace Gdiplus {

bool JpegCopy::applies(const ImageSource& source, bool colourManaged, int width, int height) {
    if (source.format() != ImageFormat::Jpeg || !fitsPixelBound(width, height)) {
        return false;
    }
    const int shrink = shrinkOnLoad(source, width, height);
    // Integer division: a source 1001 wide at shrink 2 counts as 500, so a copy 501 wide is
    // refused.
    if (source.width() / shrink != width || source.height() / shrink != height) {
        return false;
    }
    // Grey and RGB files only: CMYK is converted, or inverted twice, on the way.
    VipsImage* header = source.fields();
    if (header == nullptr) {
        // Refusal is an ordinary answer here, so the failed read's text must not linger in
        // libvips' shared error buffer.
        vips_error_clear();
        return false;
    }
    const bool kind = (header->Bands == 1 && header->Type == VIPS_INTERPRETATION_B_W) ||
                      (header->Bands == 3 && header->Type == VIPS_INTERPRETATION_sRGB);
    // A colour-managed copy of a file with a profile is converted to sRGB.
    if (!kind || (colourManaged && vips_image_get_typeof(header, VIPS_META_ICC_NAME) != 0)) {
        return false;
    }
    JpegEncoder::Picture picture = JpegEncoder::describe(header);
    picture.width = width;
    picture.height = height;
    return JpegEncoder::accepts(picture);
}

JpegCopy::JpegCopy(const ImageSource& source, int width, int height, int orientation)
    : source(source), picture(JpegEncoder::describe(source.fields())),
      shrink(shrinkOnLoad(source, width, height)) {
    picture.width = width;
    picture.height = height;
    // An unrecorded orientation becomes 1, upright in EXIF terms; keepMetadata() passes on this
    // value.
    picture.orientation = orientation == 0 ? 1 : orientation;
}

Status JpegCopy::open() {
    rows = std::make_unique<JpegDecoder::Rows>(source.input(), shrink, picture.height);
    if (!rows->ready()) {
        return statusFromVipsFailure(VipsFailure::Header);
    }
    picture.bands = rows->components();
    // Counts pixels read plus written: 4000 x 3000 at shrink 1 notes 24,000,000. Widening before
    // multiplying avoids int overflow.
    FileTimeLimit::notePixels(static_cast<std::uint64_t>(source.width() / shrink) *
                                  static_cast<std::uint64_t>(source.height() / shrink) +
                              static_cast<std::uint64_t>(picture.width) * picture.height);
    return reserveWholePicture(source, rows->wholeImageBytes(), reservation);
}

void JpegCopy::keepMetadata(CopyMetadata::Location location) {
    const CopyMetadata kept = CopyMetadata::of(source.fields(), picture.width, picture.height,
                                               picture.orientation, location);
    picture.exif = kept.exif();
    picture.xmp = kept.xmp();
    picture.iptc = kept.jpegIptc();
}

CodecStatus JpegCopy::encode(VipsTarget* target) {
    // No libvips call has failed at this point, so the error text is set by hand.
    if (picture.bands == 0) {
        vips_error("JpegCopy", "the decoder gives neither grey nor RGB");
        return CodecStatus::Damaged;
    }
    return JpegEncoder::encode(picture, *rows, target);
}

} // namespace Gdiplus
