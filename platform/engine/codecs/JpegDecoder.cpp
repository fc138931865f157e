#include "JpegDecoder.h"

#include "JpegErrors.h"

#include <algorithm>
#include <new>
#include <vector>
// After jpeglib.h, whose configuration decides which messages it lists.
#include <jerror.h>

namespace Gdiplus {
namespace {

// What libvips' own JPEG source reads at a time. libjpeg decodes from a well-filled buffer
// by a fast path that takes a bad Huffman code as zero without a warning, so which damaged
// files warn follows the reads' size; at libvips' size this decoder sees every warning of
// lost pixels that libvips' loader sees.
constexpr std::size_t kReadBytes = 4096;
// The decoder's image is read through a cache of strips of this many rows.
constexpr int kTileRows = 8;

} // namespace

// Everything one decode needs, freed with the image or rows it serves. A warning that
// means lost pixels fails the read; the others are ignored.
struct JpegDecode {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{JpegErrors::Warnings::FailLostPixels};
    jpeg_source_mgr input{};
    VipsSource* source = nullptr;
    JOCTET buffer[kReadBytes];
    bool created = false;
    bool started = false;
    bool invert = false;
};

namespace {

JpegDecode* decodeOf(j_common_ptr cinfo) {
    return static_cast<JpegDecode*>(cinfo->client_data);
}

// Whether step ran without libjpeg failing; when it failed, libjpeg's message is in
// libvips' error buffer.
template <typename Step> bool guarded(JpegDecode* decode, const Step& step) {
    if (decode->errors.guard(step)) {
        return true;
    }
    vips_error("JpegDecoder", "%s", decode->errors.message());
    return false;
}

void startInput(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    JpegDecode* decode = decodeOf(reinterpret_cast<j_common_ptr>(cinfo));
    const gint64 got = vips_source_read(decode->source, decode->buffer, kReadBytes);
    if (got <= 0) {
        // The file ends inside the picture.
        ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    decode->input.bytes_in_buffer = static_cast<std::size_t>(got);
    decode->input.next_input_byte = decode->buffer;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* input = cinfo->src;
    while (count > static_cast<long>(input->bytes_in_buffer)) {
        count -= static_cast<long>(input->bytes_in_buffer);
        fillInput(cinfo);
    }
    if (count > 0) {
        input->next_input_byte += count;
        input->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void endInput(j_decompress_ptr) {}

void freeDecode(JpegDecode* decode) {
    if (decode->created) {
        jpeg_destroy_decompress(&decode->cinfo);
    }
    if (decode->source != nullptr) {
        g_object_unref(decode->source);
    }
    delete decode;
}

void onClose(VipsImage*, gpointer decode) {
    freeDecode(static_cast<JpegDecode*>(decode));
}

std::size_t coefficientBytes(const jpeg_decompress_struct& cinfo) {
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) {
        return 0;
    }
    std::size_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& component = cinfo.comp_info[i];
        const std::size_t rows =
            (component.height_in_blocks + component.v_samp_factor - 1) / component.v_samp_factor;
        bytes += static_cast<std::size_t>(component.width_in_blocks) * rows *
                 component.v_samp_factor * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// Whether every coefficient that a scan began was brought to full precision. A progressive
// file sends them over several scans; one that ends between scans decodes with no warning
// but with detail or colour missing. A coefficient no scan sent (-1) is zero by the file's
// own scan script, as in a file of DC scans only, and decodes so.
bool fullyCoded(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode) {
        return true;
    }
    for (int component = 0; component < cinfo.num_components; ++component) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[component][k] > 0) {
                return false;
            }
        }
    }
    return true;
}

// 0, or -1 when libjpeg refused the header.
int readHeader(JpegDecode* decode, int shrink) {
    const bool read = guarded(decode, [decode, shrink] {
        jpeg_create_decompress(&decode->cinfo);
        decode->created = true;
        decode->cinfo.src = &decode->input;
        jpeg_read_header(&decode->cinfo, TRUE);
        decode->cinfo.scale_num = 1;
        decode->cinfo.scale_denom = static_cast<unsigned>(shrink);
        jpeg_calc_output_dimensions(&decode->cinfo);
    });
    return read ? 0 : -1;
}

// Reads count rows into rows; -1 when libjpeg failed or a warning told of lost pixels.
int readRows(JpegDecode* decode, unsigned char* const* rows, int count) {
    if (!decode->started) {
        // A multi-scan file is read to its end here.
        if (!guarded(decode, [decode] { jpeg_start_decompress(&decode->cinfo); })) {
            return -1;
        }
        decode->started = true;
        if (!fullyCoded(decode->cinfo)) {
            vips_error("JpegDecoder", "the file ends before its last scan");
            return -1;
        }
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(decode->cinfo.output_width) * decode->cinfo.output_components;
    return guarded(decode,
                   [decode, rows, count, rowBytes] {
                       for (int y = 0; y < count; ++y) {
                           JSAMPROW row = rows[y];
                           jpeg_read_scanlines(&decode->cinfo, &row, 1);
                           if (decode->invert) {
                               for (std::size_t x = 0; x < rowBytes; ++x) {
                                   row[x] = static_cast<JSAMPLE>(255 - row[x]);
                               }
                           }
                       }
                   })
               ? 0
               : -1;
}

int generate(VipsRegion* region, void* /*sequence*/, void* state, void* /*unused*/,
             gboolean* /*stop*/) {
    auto* decode = static_cast<JpegDecode*>(state);
    const VipsRect& strip = region->valid;
    // Inside the sequential cache every request is the next whole-width strip.
    if (strip.top != static_cast<int>(decode->cinfo.output_scanline)) {
        vips_error("JpegDecoder", "out of order read at line %d", strip.top);
        return -1;
    }
    std::vector<unsigned char*> rows(static_cast<std::size_t>(strip.height));
    for (int y = 0; y < strip.height; ++y) {
        rows[static_cast<std::size_t>(y)] = VIPS_REGION_ADDR(region, 0, strip.top + y);
    }
    return readRows(decode, rows.data(), strip.height);
}

// A decode of the JPEG in source at 1/shrink scale with its header read; null with
// libvips' error buffer set when the header cannot be read.
JpegDecode* openDecode(VipsSource* source, int shrink) {
    if (vips_source_rewind(source) != 0) {
        return nullptr;
    }
    auto* decode = new (std::nothrow) JpegDecode;
    if (decode == nullptr) {
        vips_error("JpegDecoder", "out of memory");
        return nullptr;
    }
    decode->source = source;
    g_object_ref(source);
    decode->cinfo.err = decode->errors.manager();
    decode->cinfo.client_data = decode;
    decode->input.init_source = startInput;
    decode->input.fill_input_buffer = fillInput;
    decode->input.skip_input_data = skipInput;
    decode->input.resync_to_restart = jpeg_resync_to_restart;
    decode->input.term_source = endInput;
    if (readHeader(decode, shrink) != 0) {
        freeDecode(decode);
        return nullptr;
    }
    return decode;
}

} // namespace

CodecStatus JpegDecoder::load(VipsSource* source, VipsImage* header, int shrink, VipsImage** out,
                              std::size_t* wholeImageBytes) {
    JpegDecode* decode = openDecode(source, shrink);
    if (decode == nullptr) {
        return CodecStatus::Damaged;
    }
    const jpeg_decompress_struct& cinfo = decode->cinfo;
    VipsInterpretation type = VIPS_INTERPRETATION_sRGB;
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
        type = VIPS_INTERPRETATION_B_W;
    } else if (cinfo.out_color_space == JCS_CMYK) {
        // Adobe's CMYK files, nearly all there are, store the inks inverted; libvips' loader
        // takes every CMYK file so, with an Adobe segment or without, and so does this one.
        type = VIPS_INTERPRETATION_CMYK;
        decode->invert = true;
    }
    *wholeImageBytes = coefficientBytes(cinfo);

    VipsImage* pixels = vips_image_new();
    g_signal_connect(pixels, "close", G_CALLBACK(onClose), decode);
    if (vips_image_pipelinev(pixels, VIPS_DEMAND_STYLE_FATSTRIP, header, nullptr) != 0) {
        g_object_unref(pixels);
        return CodecStatus::Damaged;
    }
    vips_image_init_fields(pixels, static_cast<int>(cinfo.output_width),
                           static_cast<int>(cinfo.output_height), cinfo.output_components,
                           VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, type, header->Xres, header->Yres);
    // libjpeg rounds a shrunk side up, leaving a partial pixel at the edge; libvips, and
    // so this decoder, rounds down.
    VipsImage* sequential = nullptr;
    const CodecStatus result =
        vips_image_generate(pixels, nullptr, generate, nullptr, decode, nullptr) != 0 ||
                vips_sequential(pixels, &sequential, "tile_height", kTileRows, nullptr) != 0 ||
                vips_extract_area(sequential, out, 0, 0,
                                  static_cast<int>(cinfo.image_width) / shrink,
                                  static_cast<int>(cinfo.image_height) / shrink, nullptr) != 0
            ? CodecStatus::Damaged
            : CodecStatus::Ok;
    if (sequential != nullptr) {
        g_object_unref(sequential);
    }
    g_object_unref(pixels);
    return result;
}

JpegDecoder::Rows::Rows(VipsSource* source, int shrink, int height)
    : decode(openDecode(source, shrink)), height(height) {
    if (decode != nullptr) {
        strip.resize(static_cast<std::size_t>(decode->cinfo.output_width) *
                     decode->cinfo.output_components * (JpegEncoder::kStripRows + 1));
    }
}

JpegDecoder::Rows::~Rows() {
    if (decode != nullptr) {
        freeDecode(decode);
    }
}

int JpegDecoder::Rows::components() const {
    switch (decode->cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        return 1;
    case JCS_RGB:
        return 3;
    default:
        return 0;
    }
}

std::size_t JpegDecoder::Rows::wholeImageBytes() const {
    return coefficientBytes(decode->cinfo);
}

CodecStatus JpegDecoder::Rows::next(int top, int count, unsigned char** rows) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(decode->cinfo.output_width) * decode->cinfo.output_components;
    if (count > JpegEncoder::kStripRows) {
        vips_error("JpegDecoder", "a strip of %d rows", count);
        return CodecStatus::Damaged;
    }
    for (int y = 0; y < count; ++y) {
        rows[y] = strip.data() + rowBytes * static_cast<std::size_t>(y);
    }
    if (readRows(decode, rows, count) != 0) {
        return CodecStatus::Damaged;
    }
    if (top + count < height) {
        return CodecStatus::Ok;
    }
    // The pipeline reads whole strips of the cache, so the rows past the copy's last one
    // up to the end of its strip are decoded too, and may fail it in the same way.
    const int cached = std::min((height + kTileRows - 1) / kTileRows * kTileRows,
                                static_cast<int>(decode->cinfo.output_height));
    unsigned char* const spare[] = {strip.data() + rowBytes * JpegEncoder::kStripRows};
    for (int y = height; y < cached; ++y) {
        if (readRows(decode, spare, 1) != 0) {
            return CodecStatus::Damaged;
        }
    }
    return CodecStatus::Ok;
}

} // namespace Gdiplus
