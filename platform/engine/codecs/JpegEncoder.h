// Encodes 8-bit grey, RGB and CMYK pictures as JPEG with libjpeg called directly, writing
// the same file as libvips' saver with quality 90 and 4:2:0 chroma subsampling: no JFIF
// marker, one EXIF block holding the orientation, the resolution and the pixel size (the
// image's own EXIF with them written in, where it has one), its XMP and IPTC segments,
// Huffman tables made for the picture where optimisesCoding() says so and the standard
// ones otherwise, no restart markers, CMYK stored inverted under an Adobe marker.
// accepts() refuses pictures with other metadata (a profile) or of other kinds, which that saver
// converts first. Rows are computed on the calling thread, a strip at a time. Throws only
// std::bad_alloc.
#pragma once

#include "CodecStatus.h"

#include <cstddef>
#include <string>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {

class JpegEncoder {
public:
    static constexpr int kDefaultQuality = 90;

    // What the file records besides the pixels, read from a libvips image's fields.
    struct Picture {
        int width = 0;
        int height = 0;
        int bands = 0;     // 1 grey, 3 RGB, 4 CMYK
        double xres = 0.0; // pixels a millimetre, as libvips keeps them
        double yres = 0.0;
        const char* resolutionUnit = nullptr; // libvips' "resolution-unit" field, or null
        int orientation = 1;
        int quality = kDefaultQuality; // libjpeg's, 1 to 100
        // libvips' fields of the same names, or empty: EXIF with its "Exif" header, XMP,
        // and IPTC as the whole payload of its segment. A segment beyond kMaxMarkerBytes
        // is left out.
        std::string exif;
        std::string xmp;
        std::string iptc;
    };
    // The most a marker segment holds.
    static constexpr std::size_t kMaxMarkerBytes = 65533;

    // Rows are asked for this many at a time, fewer only for the last strip.
    static constexpr int kStripRows = 16;

    // Gives the rows of the picture top to bottom, count at a time: rows[i] receives the
    // address of row top + i, valid until the next call.
    // Ok, or Damaged with libvips' error buffer set when the pixels cannot be had.
    class Rows {
    public:
        virtual CodecStatus next(int top, int count, unsigned char** rows) = 0;

    protected:
        ~Rows() = default;
    };

    // Whether this encoder writes the file libvips' saver would for the image, or for an
    // image of that description and no other metadata.
    static bool accepts(VipsImage* image);
    static bool accepts(const Picture& picture);
    // Whether a picture of this size gets Huffman tables of its own: a few percent fewer
    // bytes for a second pass over its coefficients, which libjpeg then holds whole (up to
    // 8 bytes a pixel), so only pictures of a bounded size get them. libvips' saver is
    // given the same choice.
    static bool optimisesCoding(int width, int height);
    // The image's description; image must be one that accepts() takes.
    static Picture describe(VipsImage* image);
    // The EXIF block libvips' savers write for the picture, with its "Exif" header: the
    // picture's own block, or a new one holding the mandatory fields, with the resolution,
    // the pixel size and the orientation written in.
    static std::vector<unsigned char> exifBlock(const Picture& picture);
    // Whether the image has fields that libvips' savers write and Picture does not hold: a
    // profile, a thumbnail, or EXIF fields outside an EXIF block.
    static bool hasMarkerFields(VipsImage* image);

    // Ok once the whole file has gone to target; Damaged when the pixels could not be
    // computed (libvips' error buffer says why); CannotWrite when libjpeg failed or a write
    // to target failed. image must be one that accepts() takes.
    static CodecStatus encode(VipsImage* image, VipsTarget* target, int quality = kDefaultQuality);
    static CodecStatus encode(const Picture& picture, Rows& rows, VipsTarget* target);

    JpegEncoder() = delete;
};

} // namespace Gdiplus
