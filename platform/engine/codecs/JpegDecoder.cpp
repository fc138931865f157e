#include "JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>
// After cstdio, whose FILE it uses.
#include <jpeglib.h>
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

// Everything one decode needs, freed with the image or rows it serves. libjpeg leaves a
// failing call through longjmp, so the calls that may fail run in functions that own
// nothing with a destructor.
struct JpegDecode {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr input{};
    std::jmp_buf failed{};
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

// Entropy-coded data that ends early or does not decode: libjpeg fills what is missing
// with grey and goes on. Progressions that skip coefficients leave them blank.
bool losesPixels(int code) {
    switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

void failRead(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    vips_error("JpegDecoder", "%s", message);
    std::longjmp(decodeOf(cinfo)->failed, 1);
}

// Negative levels are warnings; the others are trace messages, never shown. A warning of
// lost pixels ends the read at once, as does a flood of any warnings, which only a
// damaged file gives and which would otherwise make it slow to read.
void noteMessage(j_common_ptr cinfo, int level) {
    constexpr long kMaxWarnings = 100;
    if (level < 0 &&
        (losesPixels(cinfo->err->msg_code) || ++cinfo->err->num_warnings >= kMaxWarnings)) {
        (*cinfo->err->error_exit)(cinfo);
    }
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
    if (setjmp(decode->failed) != 0) {
        return -1;
    }
    jpeg_create_decompress(&decode->cinfo);
    decode->created = true;
    decode->cinfo.src = &decode->input;
    jpeg_read_header(&decode->cinfo, TRUE);
    decode->cinfo.scale_num = 1;
    decode->cinfo.scale_denom = static_cast<unsigned>(shrink);
    jpeg_calc_output_dimensions(&decode->cinfo);
    return 0;
}

// Reads count rows into rows; -1 when libjpeg failed or a warning told of lost pixels.
int readRows(JpegDecode* decode, unsigned char* const* rows, int count) {
    if (setjmp(decode->failed) != 0) {
        return -1;
    }
    if (!decode->started) {
        // A multi-scan file is read to its end here.
        jpeg_start_decompress(&decode->cinfo);
        decode->started = true;
        if (!fullyCoded(decode->cinfo)) {
            vips_error("JpegDecoder", "the file ends before its last scan");
            return -1;
        }
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(decode->cinfo.output_width) * decode->cinfo.output_components;
    for (int y = 0; y < count; ++y) {
        JSAMPROW row = rows[y];
        jpeg_read_scanlines(&decode->cinfo, &row, 1);
        if (decode->invert) {
            for (std::size_t x = 0; x < rowBytes; ++x) {
                row[x] = static_cast<JSAMPLE>(255 - row[x]);
            }
        }
    }
    return 0;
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
    decode->cinfo.err = jpeg_std_error(&decode->errors);
    decode->errors.error_exit = failRead;
    decode->errors.emit_message = noteMessage;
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

int JpegDecoder::load(VipsSource* source, VipsImage* header, int shrink, VipsImage** out,
                      std::size_t* wholeImageBytes) {
    JpegDecode* decode = openDecode(source, shrink);
    if (decode == nullptr) {
        return -1;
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
        return -1;
    }
    vips_image_init_fields(pixels, static_cast<int>(cinfo.output_width),
                           static_cast<int>(cinfo.output_height), cinfo.output_components,
                           VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, type, header->Xres, header->Yres);
    // libjpeg rounds a shrunk side up, leaving a partial pixel at the edge; libvips, and
    // so this decoder, rounds down.
    VipsImage* sequential = nullptr;
    const int result =
        vips_image_generate(pixels, nullptr, generate, nullptr, decode, nullptr) != 0 ||
                vips_sequential(pixels, &sequential, "tile_height", kTileRows, nullptr) != 0 ||
                vips_extract_area(sequential, out, 0, 0,
                                  static_cast<int>(cinfo.image_width) / shrink,
                                  static_cast<int>(cinfo.image_height) / shrink, nullptr) != 0
            ? -1
            : 0;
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

int JpegDecoder::Rows::next(int top, int count, unsigned char** rows) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(decode->cinfo.output_width) * decode->cinfo.output_components;
    if (count > JpegEncoder::kStripRows) {
        vips_error("JpegDecoder", "a strip of %d rows", count);
        return -1;
    }
    for (int y = 0; y < count; ++y) {
        rows[y] = strip.data() + rowBytes * static_cast<std::size_t>(y);
    }
    if (readRows(decode, rows, count) != 0) {
        return -1;
    }
    if (top + count < height) {
        return 0;
    }
    // The pipeline reads whole strips of the cache, so the rows past the copy's last one
    // up to the end of its strip are decoded too, and may fail it in the same way.
    const int cached = std::min((height + kTileRows - 1) / kTileRows * kTileRows,
                                static_cast<int>(decode->cinfo.output_height));
    unsigned char* const spare[] = {strip.data() + rowBytes * JpegEncoder::kStripRows};
    for (int y = height; y < cached; ++y) {
        if (readRows(decode, spare, 1) != 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace Gdiplus
