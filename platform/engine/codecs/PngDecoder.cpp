#include "PngDecoder.h"

#include "ByteReader.h"
#include "PngHeader.h"
#include "PngLayout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <string_view>

namespace Gdiplus {
namespace {

using PngLayout::kMaxChunkLength;
using PngLayout::kSignature;
// Chunks before the picture data larger than this, or more of them, go to libvips.
constexpr std::uint32_t kMaxMetadataChunk = 16 << 20;
constexpr int kMaxMetadataChunks = 1000;
// The resolution libvips gives a file without a pHYs chunk: 72 pixels an inch, in whole
// pixels a metre as libpng reports it.
constexpr std::uint32_t kDefaultPixelsPerMetre = 2834;
// The rows libvips' sequential PNG loader reads at a time.
constexpr int kStripHeight = 16;

using PngLayout::isChunkType;

// Whether the CRC that follows a chunk's type and data in chunk is theirs.
bool crcMatches(ByteReader chunk, std::size_t dataLength) {
    const ByteReader::Bytes typeAndData = chunk.bytes(4 + dataLength);
    const std::uint32_t crc = chunk.u32be();
    return !chunk.overrun() && libdeflate_crc32(0, typeAndData.data(), typeAndData.size()) == crc;
}

// All of count bytes, or false.
bool readFully(VipsSource* source, void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const gint64 got = vips_source_read(source, out, count);
        if (got <= 0) {
            return false;
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

struct Decode {
    VipsSource* source = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::size_t rowBytes = 0;
    // The run of IDAT chunks, from the first one's length field to the end of the last
    // one's CRC.
    gint64 idatStart = 0;
    gint64 idatEnd = 0;
    bool inflated = false;
    // The inflated picture: each row after its filter type byte, unfiltered in place.
    std::unique_ptr<unsigned char[]> rows;
    // libvips' reading of a file that failed a check, when there is one.
    VipsImage* fallback = nullptr;

    ~Decode() {
        if (fallback != nullptr) {
            g_object_unref(fallback);
        }
        if (source != nullptr) {
            g_object_unref(source);
        }
    }

    std::size_t inflatedBytes() const { return (rowBytes + 1) * static_cast<std::size_t>(height); }
};

void onClose(VipsImage*, gpointer decode) {
    delete static_cast<Decode*>(decode);
}

// The IHDR chunk, which follows the signature: the forms this decoder takes on only.
CodecStatus readHeader(Decode& decode) {
    unsigned char head[8 + 8 + 13 + 4];
    if (vips_source_rewind(decode.source) != 0 || !readFully(decode.source, head, sizeof head)) {
        return CodecStatus::Declined;
    }
    ByteReader in(head, sizeof head);
    if (!in.startsWith(kSignature)) {
        return CodecStatus::NotThisFormat;
    }
    in.skip(kSignature.size());
    PngHeader::Ihdr ihdr;
    // A header libpng refuses gets its verdict.
    if (PngHeader::readIhdr(in, ihdr) != CodecStatus::Ok || ihdr.depth != 8 ||
        ihdr.interlace != 0) {
        return CodecStatus::Declined;
    }
    const std::uint32_t width = ihdr.width;
    const std::uint32_t height = ihdr.height;
    switch (ihdr.colourType) {
    case 0:
        decode.channels = 1;
        break;
    case 4:
        decode.channels = 2;
        break;
    case 2:
        decode.channels = 3;
        break;
    case 6:
        decode.channels = 4;
        break;
    default:
        return CodecStatus::Declined;
    }
    decode.width = static_cast<int>(width);
    decode.height = static_cast<int>(height);
    decode.rowBytes = static_cast<std::size_t>(width) * decode.channels;
    return decode.inflatedBytes() <= PngDecoder::kMaxInflatedBytes ? CodecStatus::Ok
                                                                   : CodecStatus::TooLarge;
}

// Whether an ancillary chunk before the picture data changes nothing this decoder gives:
// transparency, profiles and EXIF do (libvips adds alpha, a profile, an orientation).
bool isHarmless(std::string_view type) {
    return type != "tRNS" && type != "iCCP" && type != "eXIf";
}

// The chunks from after IHDR to the first IDAT; the resolution from pHYs.
bool readMetadata(Decode& decode, double& xres, double& yres) {
    std::uint32_t xPixels = kDefaultPixelsPerMetre;
    std::uint32_t yPixels = kDefaultPixelsPerMetre;
    bool inMetres = true;
    bool seenPhys = false;
    // After the signature and IHDR.
    gint64 start = 33;
    for (int count = 0; count < kMaxMetadataChunks; ++count) {
        unsigned char head[8];
        if (!readFully(decode.source, head, sizeof head)) {
            return false;
        }
        ByteReader frame(head, sizeof head);
        const std::uint32_t length = frame.u32be();
        const std::string type(frame.text(4));
        if (length > kMaxChunkLength || !isChunkType(type)) {
            return false;
        }
        if (type == "IDAT") {
            decode.idatStart = start;
            break;
        }
        // Upper case first: a critical chunk (PLTE, IEND, an unknown one).
        if ((type[0] & 0x20) == 0 || length > kMaxMetadataChunk) {
            return false;
        }
        const std::size_t chunkBytes = std::size_t{length} + 8;
        std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkBytes]);
        if (!chunk || !readFully(decode.source, chunk.get() + 4, length + 4)) {
            return false;
        }
        std::memcpy(chunk.get(), type.data(), 4);
        ByteReader in(chunk.get(), chunkBytes);
        if (!crcMatches(in, length)) {
            return false;
        }
        if (type == "pHYs") {
            if (seenPhys || length != 9) {
                return false;
            }
            seenPhys = true;
            in.skip(4);
            xPixels = in.u32be();
            yPixels = in.u32be();
            inMetres = in.u8() == 1;
        }
        if (!isHarmless(type)) {
            return false;
        }
        start += 12 + static_cast<gint64>(length);
    }
    if (decode.idatStart == 0) {
        return false;
    }
    // libvips' pixels a millimetre; a resolution of no unit stays as it is.
    xres = inMetres ? xPixels / 1000.0 : xPixels;
    yres = inMetres ? yPixels / 1000.0 : yPixels;
    return true;
}

// The run of IDAT chunks, walked over without reading their data. A file that ends
// inside it is libvips' to judge.
bool findPictureData(Decode& decode) {
    const gint64 fileLength = vips_source_length(decode.source);
    gint64 position = decode.idatStart;
    while (true) {
        unsigned char head[8];
        if (position == fileLength) {
            break;
        }
        if (position > fileLength || vips_source_seek(decode.source, position, SEEK_SET) < 0 ||
            !readFully(decode.source, head, sizeof head)) {
            return false;
        }
        ByteReader frame(head, sizeof head);
        const std::uint32_t length = frame.u32be();
        if (frame.text(4) != "IDAT") {
            break;
        }
        if (length > kMaxChunkLength) {
            return false;
        }
        position += 12 + static_cast<gint64>(length);
    }
    decode.idatEnd = position;
    const gint64 spanBytes = decode.idatEnd - decode.idatStart;
    return static_cast<std::uint64_t>(spanBytes) <= PngDecoder::kMaxInflatedBytes;
}

// Reads the IDAT chunks and inflates them; false when any check fails: a chunk's CRC, the
// zlib stream (its header, data, Adler-32), a stream that does not end exactly with the
// last chunk, or one that gives more or fewer bytes than the rows hold.
bool inflatePicture(Decode& decode) {
    const auto spanBytes = static_cast<std::size_t>(decode.idatEnd - decode.idatStart);
    std::unique_ptr<unsigned char[]> span(new (std::nothrow) unsigned char[spanBytes]);
    if (!span || vips_source_seek(decode.source, decode.idatStart, SEEK_SET) < 0 ||
        !readFully(decode.source, span.get(), spanBytes)) {
        return false;
    }
    // The chunks' data moved together to the front, after their CRCs are checked.
    std::size_t compressed = 0;
    for (ByteReader chunks(span.get(), spanBytes); chunks.left() > 0;) {
        const std::uint32_t length = chunks.u32be();
        const ByteReader chunk = chunks.sub(std::size_t{length} + 8);
        if (chunks.overrun() || !crcMatches(chunk, length)) {
            return false;
        }
        // Moved down only: the data of a chunk lies after the data moved before it.
        std::memmove(span.get() + compressed, chunk.rest().subspan(4, length).data(), length);
        compressed += length;
    }
    const std::size_t expected = decode.inflatedBytes();
    decode.rows.reset(new (std::nothrow) unsigned char[expected]);
    if (!decode.rows) {
        return false;
    }
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) {
        return false;
    }
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor, span.get(), compressed, decode.rows.get(), expected, &consumed, &produced);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS || consumed != compressed || produced != expected) {
        return false;
    }
    for (int y = 0; y < decode.height; ++y) {
        if (decode.rows[static_cast<std::size_t>(y) * (decode.rowBytes + 1)] > 4) {
            return false;
        }
    }
    return true;
}

// The Paeth predictor, written with selects only: noisy rows defeat branch prediction.
unsigned paeth(unsigned leftSample, unsigned upSample, unsigned upLeftSample) {
    const int left = static_cast<int>(leftSample);
    const int up = static_cast<int>(upSample);
    const int upLeft = static_cast<int>(upLeftSample);
    const int pa = std::abs(up - upLeft);
    const int pb = std::abs(left - upLeft);
    const int pc = std::abs(left + up - 2 * upLeft);
    const int nearer = pb <= pc ? up : upLeft;
    return static_cast<unsigned>(pa <= pb && pa <= pc ? left : nearer);
}

// Undoes a row's filter in place; previous is the row above, unfiltered, or null for the
// first row.
template <int Channels>
void unfilterRow(unsigned char filter, unsigned char* row, const unsigned char* previous,
                 std::size_t bytes) {
    switch (filter) {
    case 1:
        for (std::size_t i = Channels; i < bytes; ++i) {
            row[i] = static_cast<unsigned char>(row[i] + row[i - Channels]);
        }
        break;
    case 2:
        if (previous != nullptr) {
            for (std::size_t i = 0; i < bytes; ++i) {
                row[i] = static_cast<unsigned char>(row[i] + previous[i]);
            }
        }
        break;
    case 3:
        for (std::size_t i = 0; i < bytes; ++i) {
            const unsigned left = i >= Channels ? row[i - Channels] : 0;
            const unsigned up = previous != nullptr ? previous[i] : 0;
            row[i] = static_cast<unsigned char>(row[i] + ((left + up) >> 1));
        }
        break;
    case 4: {
        if (previous == nullptr) {
            // With no row above, Paeth takes the left neighbour, as Sub does.
            unfilterRow<Channels>(1, row, previous, bytes);
            break;
        }
        // The neighbours stay in registers: read back from the row just written, each
        // sample would wait for its store.
        unsigned left[Channels] = {};
        unsigned upLeft[Channels] = {};
        for (std::size_t i = 0; i < bytes; i += Channels) {
            for (int c = 0; c < Channels; ++c) {
                const unsigned up = previous[i + c];
                const unsigned value = (row[i + c] + paeth(left[c], up, upLeft[c])) & 0xFF;
                row[i + c] = static_cast<unsigned char>(value);
                left[c] = value;
                upLeft[c] = up;
            }
        }
        break;
    }
    default:
        break;
    }
}

void unfilter(const Decode& decode, int y) {
    const std::size_t stride = decode.rowBytes + 1;
    unsigned char* line = decode.rows.get() + static_cast<std::size_t>(y) * stride;
    const unsigned char* previous = y == 0 ? nullptr : line + 1 - stride;
    switch (decode.channels) {
    case 1:
        unfilterRow<1>(line[0], line + 1, previous, decode.rowBytes);
        break;
    case 2:
        unfilterRow<2>(line[0], line + 1, previous, decode.rowBytes);
        break;
    case 3:
        unfilterRow<3>(line[0], line + 1, previous, decode.rowBytes);
        break;
    default:
        unfilterRow<4>(line[0], line + 1, previous, decode.rowBytes);
        break;
    }
}

// libvips' loader, for a file that failed a check; its reading gives the verdict.
int startFallback(Decode& decode) {
    decode.rows.reset();
    if (vips_pngload_source(decode.source, &decode.fallback, "fail_on", VIPS_FAIL_ON_ERROR,
                            "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
        return -1;
    }
    if (decode.fallback->Xsize != decode.width || decode.fallback->Ysize != decode.height ||
        decode.fallback->Bands != decode.channels ||
        decode.fallback->BandFmt != VIPS_FORMAT_UCHAR) {
        vips_error("PngDecoder", "the file reads differently");
        return -1;
    }
    return 0;
}

// A region on libvips' reading for each of this image's regions, since a region serves one
// thread only; made when the fallback starts.
void* startSequence(VipsImage*, void*, void*) {
    return new (std::nothrow) VipsRegion*(nullptr);
}

int stopSequence(void* sequence, void*, void*) {
    auto* region = static_cast<VipsRegion**>(sequence);
    if (*region != nullptr) {
        g_object_unref(*region);
    }
    delete region;
    return 0;
}

int generate(VipsRegion* region, void* sequence, void* state, void* /*unused*/,
             gboolean* /*stop*/) {
    auto* decode = static_cast<Decode*>(state);
    VipsRect strip = region->valid;
    if (!decode->inflated) {
        decode->inflated = true;
        if (inflatePicture(*decode)) {
            for (int y = 0; y < decode->height; ++y) {
                unfilter(*decode, y);
            }
        } else if (startFallback(*decode) != 0) {
            return -1;
        }
    }
    auto* fallbackRegion = static_cast<VipsRegion**>(sequence);
    if (decode->fallback != nullptr) {
        if (*fallbackRegion == nullptr) {
            *fallbackRegion = vips_region_new(decode->fallback);
        }
        if (vips_region_prepare(*fallbackRegion, &strip) != 0) {
            return -1;
        }
    } else if (!decode->rows) {
        vips_error("PngDecoder", "the picture failed to decode");
        return -1;
    }
    for (int y = strip.top; y < strip.top + strip.height; ++y) {
        const unsigned char* from =
            decode->fallback != nullptr
                ? VIPS_REGION_ADDR(*fallbackRegion, 0, y)
                : decode->rows.get() + static_cast<std::size_t>(y) * (decode->rowBytes + 1) + 1;
        std::memcpy(VIPS_REGION_ADDR(region, 0, y), from, decode->rowBytes);
    }
    return 0;
}

} // namespace

CodecStatus PngDecoder::load(VipsSource* source, VipsImage** out, std::size_t* wholeImageBytes) {
    std::unique_ptr<Decode> decode(new (std::nothrow) Decode);
    if (!decode) {
        return CodecStatus::TooLarge;
    }
    decode->source = source;
    g_object_ref(source);
    double xres = 0;
    double yres = 0;
    if (const CodecStatus header = readHeader(*decode); header != CodecStatus::Ok) {
        return header;
    }
    if (!readMetadata(*decode, xres, yres) || !findPictureData(*decode)) {
        return CodecStatus::Declined;
    }
    const std::size_t heldBytes =
        decode->inflatedBytes() + static_cast<std::size_t>(decode->idatEnd - decode->idatStart);
    const VipsInterpretation type =
        decode->channels < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    const int width = decode->width;
    const int height = decode->height;
    const int bands = decode->channels;

    VipsImage* pixels = vips_image_new();
    Decode* state = decode.release();
    g_signal_connect(pixels, "close", G_CALLBACK(onClose), state);
    vips_image_init_fields(pixels, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, type,
                           xres, yres);
    VipsImage* sequential = nullptr;
    const bool made =
        vips_image_pipelinev(pixels, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) == 0 &&
        vips_image_generate(pixels, startSequence, generate, stopSequence, state, nullptr) == 0 &&
        vips_sequential(pixels, &sequential, "tile_height", kStripHeight, nullptr) == 0;
    g_object_unref(pixels);
    if (!made) {
        vips_error_clear();
        return CodecStatus::Declined;
    }
    *out = sequential;
    *wholeImageBytes = heldBytes;
    return CodecStatus::Ok;
}

} // namespace Gdiplus
