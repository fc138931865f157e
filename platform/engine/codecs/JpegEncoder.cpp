#include "JpegEncoder.h"

#include "BlobField.h"
#include "ExifBlock.h"
#include "GObjectRef.h"
#include "JpegErrors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
// After cstdio, whose FILE it uses.
#include <jpeglib.h>
// After jpeglib.h, whose configuration decides which messages it lists.
#include <jerror.h>

namespace Gdiplus {
namespace {

constexpr std::size_t kWriteBytes = 64 * 1024;
// libjpeg refuses longer sides.
constexpr int kMaxSide = JPEG_MAX_DIMENSION;
// The largest picture whose coefficients libjpeg holds whole for Huffman tables of its own.
constexpr std::int64_t kMaxOptimisedPixels = 4 * 1024 * 1024;

// The fields libvips' saver turns into markers of their own that this encoder does not
// write; a picture with any of them goes to that saver.
constexpr const char* kMarkerFields[] = {VIPS_META_ICC_NAME, "jpeg-thumbnail-data"};
// XMP's segment starts with its namespace.
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";

// libvips' resolution unit: 1 none, 2 inch (the default), 3 centimetre, by the field's
// first letters.
int exifUnit(const char* unit) {
    if (unit != nullptr && std::strncmp(unit, "cm", 2) == 0) {
        return 3;
    }
    if (unit != nullptr && std::strncmp(unit, "none", 4) == 0) {
        return 1;
    }
    return 2;
}

double inUnit(double pixelsPerMillimetre, int unit) {
    switch (unit) {
    case 1:
        return pixelsPerMillimetre;
    case 3:
        return pixelsPerMillimetre * 10.0;
    default:
        return pixelsPerMillimetre * 25.4;
    }
}

// An EXIF rational holds the thousandths libvips writes.
bool fitsRational(double value) {
    return value >= 0.0 && value * 1000.0 < 4294967296.0;
}

void describeInExif(ExifBlock& exif, const JpegEncoder::Picture& picture) {
    const int unit = exifUnit(picture.resolutionUnit);
    exif.setRational(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, inUnit(picture.xres, unit));
    exif.setRational(EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, inUnit(picture.yres, unit));
    exif.setInteger(EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, static_cast<std::uint32_t>(unit));
    exif.setInteger(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION,
                    static_cast<std::uint32_t>(picture.width));
    exif.setInteger(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION,
                    static_cast<std::uint32_t>(picture.height));
    exif.setInteger(EXIF_IFD_0, EXIF_TAG_ORIENTATION,
                    static_cast<std::uint32_t>(picture.orientation));
}

} // namespace

std::vector<unsigned char> JpegEncoder::exifBlock(const Picture& picture) {
    if (!picture.exif.empty()) {
        ExifBlock kept(reinterpret_cast<const unsigned char*>(picture.exif.data()),
                       picture.exif.size());
        if (kept.valid()) {
            describeInExif(kept, picture);
            return kept.bytes();
        }
    }
    // A new block holds only the fields below, and a run over pictures of one size makes
    // the same block for each: the last one this thread made is kept.
    struct Made {
        int width = 0;
        int height = 0;
        int orientation = 0;
        int unit = 0;
        double xres = 0.0;
        double yres = 0.0;
        std::vector<unsigned char> bytes;
    };
    thread_local Made last;
    const int unit = exifUnit(picture.resolutionUnit);
    if (last.bytes.empty() || last.width != picture.width || last.height != picture.height ||
        last.orientation != picture.orientation || last.unit != unit || last.xres != picture.xres ||
        last.yres != picture.yres) {
        ExifBlock exif;
        describeInExif(exif, picture);
        last = Made{picture.width, picture.height, picture.orientation, unit,
                    picture.xres,  picture.yres,   exif.bytes()};
    }
    return last.bytes;
}

namespace {

void writeMarker(jpeg_compress_struct& cinfo, int marker, const std::string& prefix,
                 const std::string& payload) {
    const std::size_t size = prefix.size() + payload.size();
    if (payload.empty() || size > JpegEncoder::kMaxMarkerBytes) {
        return;
    }
    jpeg_write_m_header(&cinfo, marker, static_cast<unsigned>(size));
    for (const std::string* part : {&prefix, &payload}) {
        for (const char byte : *part) {
            jpeg_write_m_byte(&cinfo, static_cast<unsigned char>(byte));
        }
    }
}

// One compression, freed as a whole. libjpeg leaves a failing call through longjmp, so
// the calls that may fail run in functions that own nothing with a destructor.
struct Compress {
    jpeg_compress_struct cinfo{};
    // libjpeg warns of nothing a compression of these pictures can cause.
    JpegErrors errors{JpegErrors::Warnings::Ignore};
    jpeg_destination_mgr output{};
    VipsTarget* target = nullptr;
    bool created = false;
    JOCTET buffer[kWriteBytes];

    Compress() = default;
    Compress(const Compress&) = delete;
    Compress& operator=(const Compress&) = delete;
    ~Compress() {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
    }
};

Compress* compressOf(j_common_ptr cinfo) {
    return static_cast<Compress*>(cinfo->client_data);
}

void startOutput(j_compress_ptr cinfo) {
    Compress* compress = compressOf(reinterpret_cast<j_common_ptr>(cinfo));
    compress->output.next_output_byte = compress->buffer;
    compress->output.free_in_buffer = kWriteBytes;
}

boolean flushOutput(j_compress_ptr cinfo) {
    Compress* compress = compressOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (vips_target_write(compress->target, compress->buffer, kWriteBytes) != 0) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    startOutput(cinfo);
    return TRUE;
}

void endOutput(j_compress_ptr cinfo) {
    Compress* compress = compressOf(reinterpret_cast<j_common_ptr>(cinfo));
    const std::size_t pending = kWriteBytes - compress->output.free_in_buffer;
    if (vips_target_write(compress->target, compress->buffer, pending) != 0 ||
        vips_target_end(compress->target) != 0) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// Whether step ran without libjpeg failing; when it failed, libjpeg's message is in
// libvips' error buffer.
template <typename Step> bool guarded(Compress* compress, const Step& step) {
    if (compress->errors.guard(step)) {
        return true;
    }
    vips_error("JpegEncoder", "%s", compress->errors.message());
    return false;
}

// 0, or -1 when libjpeg failed: the settings libvips' saver makes, then the markers.
int startFile(Compress* compress, const JpegEncoder::Picture& picture,
              const std::vector<unsigned char>& exif) {
    return guarded(compress,
                   [compress, &picture, &exif] {
                       jpeg_create_compress(&compress->cinfo);
                       compress->created = true;
                       jpeg_compress_struct& cinfo = compress->cinfo;
                       cinfo.dest = &compress->output;
                       cinfo.image_width = static_cast<JDIMENSION>(picture.width);
                       cinfo.image_height = static_cast<JDIMENSION>(picture.height);
                       cinfo.input_components = picture.bands;
                       cinfo.in_color_space = picture.bands == 1   ? JCS_GRAYSCALE
                                              : picture.bands == 3 ? JCS_RGB
                                                                   : JCS_CMYK;
                       jpeg_set_defaults(&cinfo);
                       jpeg_set_quality(&cinfo, picture.quality, TRUE);
                       cinfo.optimize_coding =
                           JpegEncoder::optimisesCoding(picture.width, picture.height);
                       // libvips writes the resolution into the EXIF block only.
                       cinfo.write_JFIF_header = FALSE;
                       jpeg_start_compress(&cinfo, TRUE);
                       jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(),
                                         static_cast<unsigned>(exif.size()));
                       writeMarker(cinfo, JPEG_APP0 + 1,
                                   std::string(kXmpNamespace, sizeof kXmpNamespace), picture.xmp);
                       writeMarker(cinfo, JPEG_APP0 + 13, std::string(), picture.iptc);
                   })
               ? 0
               : -1;
}

int writeRows(Compress* compress, JSAMPROW* rows, int count) {
    return guarded(compress,
                   [compress, rows, count] {
                       jpeg_write_scanlines(&compress->cinfo, rows, static_cast<JDIMENSION>(count));
                   })
               ? 0
               : -1;
}

int finishFile(Compress* compress) {
    return guarded(compress, [compress] { jpeg_finish_compress(&compress->cinfo); }) ? 0 : -1;
}

// The rows of a libvips image, computed strip by strip on the calling thread. CMYK is
// stored inverted, as libjpeg's Adobe marker tells readers.
class ImageRows final : public JpegEncoder::Rows {
public:
    explicit ImageRows(VipsImage* image)
        : region(vips_region_new(image)),
          rowBytes(static_cast<std::size_t>(image->Xsize) * image->Bands),
          invert(image->Bands == 4) {}

    bool ready() const { return static_cast<bool>(region); }

    CodecStatus next(int top, int count, unsigned char** rows) override {
        VipsRect strip = {0, top, region.get()->im->Xsize, count};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            return CodecStatus::Damaged;
        }
        if (invert) {
            inverted.resize(rowBytes * static_cast<std::size_t>(count));
        }
        for (int i = 0; i < count; ++i) {
            unsigned char* row = VIPS_REGION_ADDR(region.get(), 0, top + i);
            if (invert) {
                unsigned char* out = inverted.data() + rowBytes * static_cast<std::size_t>(i);
                for (std::size_t x = 0; x < rowBytes; ++x) {
                    out[x] = static_cast<unsigned char>(255 - row[x]);
                }
                row = out;
            }
            rows[i] = row;
        }
        return CodecStatus::Ok;
    }

private:
    GObjectRef<VipsRegion> region;
    std::size_t rowBytes;
    bool invert;
    std::vector<unsigned char> inverted;
};

} // namespace

bool JpegEncoder::hasMarkerFields(VipsImage* image) {
    for (const char* field : kMarkerFields) {
        if (vips_image_get_typeof(image, field) != 0) {
            return true;
        }
    }
    // libvips' saver writes every "exif-ifdN-" field into its EXIF block; those that
    // libvips parsed from the image's own block are already in it.
    if (vips_image_get_typeof(image, VIPS_META_EXIF_NAME) != 0) {
        return false;
    }
    const void* found = vips_image_map(
        image,
        [](VipsImage*, const char* name, GValue*, void*) -> void* {
            return std::strncmp(name, "exif-ifd", 8) == 0 ? const_cast<char*>(name) : nullptr;
        },
        nullptr);
    return found != nullptr;
}

bool JpegEncoder::accepts(VipsImage* image) {
    if (image->Coding != VIPS_CODING_NONE || image->BandFmt != VIPS_FORMAT_UCHAR) {
        return false;
    }
    // libvips' saver converts, flattens or drops bands of any other kind first.
    const bool kind = (image->Bands == 1 && image->Type == VIPS_INTERPRETATION_B_W) ||
                      (image->Bands == 3 && image->Type == VIPS_INTERPRETATION_sRGB) ||
                      (image->Bands == 4 && image->Type == VIPS_INTERPRETATION_CMYK);
    return kind && !hasMarkerFields(image) && accepts(describe(image));
}

bool JpegEncoder::accepts(const Picture& picture) {
    const int unit = exifUnit(picture.resolutionUnit);
    return picture.width >= 1 && picture.height >= 1 && picture.width <= kMaxSide &&
           picture.height <= kMaxSide &&
           (picture.bands == 1 || picture.bands == 3 || picture.bands == 4) &&
           fitsRational(inUnit(picture.xres, unit)) && fitsRational(inUnit(picture.yres, unit));
}

bool JpegEncoder::optimisesCoding(int width, int height) {
    return static_cast<std::int64_t>(width) * height <= kMaxOptimisedPixels;
}

JpegEncoder::Picture JpegEncoder::describe(VipsImage* image) {
    Picture picture;
    picture.width = image->Xsize;
    picture.height = image->Ysize;
    picture.bands = image->Bands;
    picture.xres = image->Xres;
    picture.yres = image->Yres;
    const char* unit = nullptr;
    if (vips_image_get_typeof(image, VIPS_META_RESOLUTION_UNIT) != 0 &&
        vips_image_get_string(image, VIPS_META_RESOLUTION_UNIT, &unit) == 0) {
        picture.resolutionUnit = unit;
    }
    // libvips writes 1 where the image records none.
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0) {
        orientation = 1;
        vips_error_clear();
    }
    picture.orientation = orientation;
    return picture;
}

CodecStatus JpegEncoder::encode(VipsImage* image, VipsTarget* target, int quality) {
    ImageRows rows(image);
    if (!rows.ready()) {
        return CodecStatus::Damaged;
    }
    Picture picture = describe(image);
    picture.quality = quality;
    picture.exif = blobField(image, VIPS_META_EXIF_NAME);
    picture.xmp = blobField(image, VIPS_META_XMP_NAME);
    picture.iptc = blobField(image, VIPS_META_IPTC_NAME);
    return encode(picture, rows, target);
}

CodecStatus JpegEncoder::encode(const Picture& picture, Rows& rows, VipsTarget* target) {
    const std::vector<unsigned char> exif = exifBlock(picture);
    const auto compress = std::make_unique<Compress>();
    compress->target = target;
    compress->cinfo.err = compress->errors.manager();
    compress->cinfo.client_data = compress.get();
    compress->output.init_destination = startOutput;
    compress->output.empty_output_buffer = flushOutput;
    compress->output.term_destination = endOutput;
    if (startFile(compress.get(), picture, exif) != 0) {
        return CodecStatus::CannotWrite;
    }
    // Strips of whole 4:2:0 blocks of rows.
    std::array<JSAMPROW, kStripRows> strip{};
    for (int top = 0; top < picture.height; top += kStripRows) {
        const int count = std::min(kStripRows, picture.height - top);
        if (const CodecStatus read = rows.next(top, count, strip.data()); read != CodecStatus::Ok) {
            return read;
        }
        if (writeRows(compress.get(), strip.data(), count) != 0) {
            return CodecStatus::CannotWrite;
        }
    }
    return finishFile(compress.get()) == 0 ? CodecStatus::Ok : CodecStatus::CannotWrite;
}

} // namespace Gdiplus
