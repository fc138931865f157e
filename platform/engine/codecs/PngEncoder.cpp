/*
 * Turns a picture that accepts() takes into a complete PNG file. encode filters the rows,
 * compresses them in one call and lets writeFile lay out the chunks. The pixels come strip by
 * strip, from filterOnThisThread for a small picture or from libvips' sink for a larger one; both
 * routes go through onRows to filterRow. filterRow appends at filteredSize and predicts from the
 * row before, so rows must arrive singly, from top to bottom. The target is not touched until
 * every row is filtered and compressed, so a failure in the pixels leaves it unwritten.
 */
#include "PngEncoder.h"

#include "BlobField.h"
#include "BudgetShare.h"
#include "GObjectRef.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <new>
#include <string>
#include <string_view>

namespace Gdiplus {
namespace {

constexpr int kCompressionLevel = 6;
// A filter's place in this order is also the type byte PNG stores for it, so the order used in
// candidates and sums must not change.
constexpr std::size_t kFilterCount = 5; // none, sub, up, average, Paeth
constexpr std::size_t kIdatBytes = std::size_t{1} << 18;
constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A libdeflate compressor must be released by its own function. As a unique_ptr's deleter, this
// does so on every way out of encode.
struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// PNG stores integers with the most significant byte first. Shifting gives that order on any host:
// 0x01020304 becomes 01 02 03 04.
void putBigEndian(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

// Writes length, type, data and CRC; the CRC covers the type and data but not the length. An empty
// chunk such as IEND takes 12 bytes, and its data may be null.
int writeChunk(VipsTarget* target, const char* type, const unsigned char* data, std::size_t size) {
    unsigned char head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    // Given a null buffer, libdeflate_crc32 returns its initial value, which would lose the CRC of
    // the type already summed.
    if (size > 0) {
        crc = libdeflate_crc32(crc, data, size);
    }
    unsigned char tail[4];
    putBigEndian(tail, crc);
    if (vips_target_write(target, head, sizeof head) != 0 ||
        (size > 0 && vips_target_write(target, data, size) != 0) ||
        vips_target_write(target, tail, sizeof tail) != 0) {
        return -1;
    }
    return 0;
}

unsigned char colourType(int bands) {
    switch (bands) {
    case 1:
        return 0; // grey
    case 2:
        return 4; // grey and alpha
    case 3:
        return 2; // RGB
    default:
        return 6; // RGBA
    }
}

// libvips keeps the resolution in pixels per millimetre; PNG stores pixels per metre in
// 31 bits.
std::uint32_t pixelsPerMetre(double pixelsPerMillimetre) {
    const double perMetre = std::round(pixelsPerMillimetre * 1000.0);
    // Written as a negation so that NaN, as well as zero and negative values, gives 0. For example
    // 2.835 pixels per millimetre gives 2835.
    if (!(perMetre > 0.0)) {
        return 0;
    }
    // The limit is applied before the cast, because converting a double outside the target type's
    // range is undefined.
    return perMetre >= 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(perMetre);
}

// The neighbour nearest to left + up - upLeft.
int paeth(int left, int up, int upLeft) {
    // With the estimate left + up - upLeft, the distance to left reduces to |up - upLeft|, and so
    // on. For left 10, up 20, upLeft 12 the distances are 8, 2 and 6, so up is returned. Ties go
    // to left, then up; PNG fixes that order, since a reader must repeat the same choice.
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    const int nearerOfUp = toUp <= toUpLeft ? up : upLeft;
    return toLeft <= toUp && toLeft <= toUpLeft ? left : nearerOfUp;
}

// The sum of the filtered bytes' distances from zero, each read as a signed value.
unsigned magnitudeSum(const unsigned char* bytes, std::size_t count) {
    // The sum cannot wrap in 32 bits: accepts() keeps a row below 2^25 bytes and each byte adds at
    // most 128. A byte of 255 counts as 1, and 128 as 128.
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned value = bytes[i];
        sum += value < 128 ? value : 256u - value;
    }
    return sum;
}

struct FilterOutputs {
    unsigned char* sub;
    unsigned char* up;
    unsigned char* average;
    unsigned char* paeth;
};

// Plain loops over buffers that do not overlap, which the compiler turns into vector code.
void applyFilters(const unsigned char* __restrict x, const unsigned char* __restrict left,
                  const unsigned char* __restrict up, const unsigned char* __restrict upLeft,
                  std::size_t count, FilterOutputs outputs) {
    // x and left are views of one row, a pixel apart, as are up and upLeft. They may overlap
    // because they are only read; the outputs must overlap nothing.
    unsigned char* __restrict sub = outputs.sub;
    unsigned char* __restrict difference = outputs.up;
    unsigned char* __restrict average = outputs.average;
    unsigned char* __restrict paethed = outputs.paeth;
    for (std::size_t i = 0; i < count; ++i) {
        // Differences are kept modulo 256, as PNG defines them: 3 - 5 is stored as 254. The sum
        // for the average is taken in int, so it keeps its ninth bit: 200 and 100 give 150.
        sub[i] = static_cast<unsigned char>(x[i] - left[i]);
        difference[i] = static_cast<unsigned char>(x[i] - up[i]);
        average[i] = static_cast<unsigned char>(x[i] - ((left[i] + up[i]) >> 1));
    }
    for (std::size_t i = 0; i < count; ++i) {
        paethed[i] = static_cast<unsigned char>(x[i] - paeth(left[i], up[i], upLeft[i]));
    }
}

} // namespace

bool PngEncoder::accepts(const VipsImage* image) {
    if (image->Coding != VIPS_CODING_NONE || image->BandFmt != VIPS_FORMAT_UCHAR ||
        image->Bands < 1 || image->Bands > 4 || image->Xsize < 1 || image->Ysize < 1) {
        return false;
    }
    // Other colour spaces are converted by libvips' own encoder.
    const VipsInterpretation expected =
        image->Bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (image->Type != expected) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image->Xsize) * image->Bands;
    // Each row is counted with its filter type byte. At 4000 pixels of RGB a row takes 12001
    // bytes, so 2700 rows (32,402,700 bytes) are accepted and 2800 (33,602,800) are not.
    return static_cast<std::size_t>(image->Ysize) * (rowBytes + 1) <= kMaxFilteredBytes;
}

// Keeps the pointer without taking a reference, so the image must outlive the encoder.
PngEncoder::PngEncoder(VipsImage* source, bool withMetadata)
    : image(source), withMetadata(withMetadata),
      rowBytes(static_cast<std::size_t>(source->Xsize) * source->Bands),
      pixelBytes(static_cast<std::size_t>(source->Bands)) {}

CodecStatus PngEncoder::encode(VipsTarget* target) {
    const std::size_t size = static_cast<std::size_t>(image->Ysize) * (rowBytes + 1);
    // The filtered rows and their compressed stream.
    const BudgetShare share(size + libdeflate_zlib_compress_bound(nullptr, size));
    filtered = std::make_unique_for_overwrite<unsigned char[]>(size);
    filteredSize = 0;
    // Zeroing both rows supplies the neighbours that PNG takes as zero: the pixel left of each row
    // and the whole row above the first.
    current.assign(pixelBytes + rowBytes, 0);
    above.assign(pixelBytes + rowBytes, 0);
    // The slot for filter type 0 stays unused, so that a type times rowBytes finds its output
    // directly.
    candidates.resize(kFilterCount * rowBytes);
    // A 100 by 50 RGB picture has 50 * 301 = 15,050 filtered bytes, below the 131,072 of
    // kThreadedBytes, and stays on this thread. The sink also delivers strips in order, which
    // filterRow relies on.
    if ((size < kThreadedBytes ? filterOnThisThread() : vips_sink_disc(image, onRows, this)) != 0) {
        return CodecStatus::Damaged;
    }

    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) {
        throw std::bad_alloc();
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
    // Left uninitialised: only the pages the compressed stream fills are ever touched.
    const auto compressed = std::make_unique_for_overwrite<unsigned char[]>(bound);
    const std::size_t compressedSize =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), size, compressed.get(), bound);
    // The filtered rows are no longer needed, so their memory is released before the file is
    // written.
    filtered.reset();
    if (compressedSize == 0) { // the bound holds any input, so this is not expected
        vips_error("PngEncoder", "the compressed rows do not fit their bound");
        return CodecStatus::CannotWrite;
    }
    return writeFile(target, compressed.get(), compressedSize) == 0 ? CodecStatus::Ok
                                                                    : CodecStatus::CannotWrite;
}

int PngEncoder::filterOnThisThread() {
    const GObjectRef<VipsRegion> region(vips_region_new(image));
    if (!region) {
        return -1;
    }
    int tileWidth = 0;
    int tileHeight = 0;
    int lines = 0;
    vips_get_tile_size(image, &tileWidth, &tileHeight, &lines);
    for (int top = 0; top < image->Ysize; top += lines) {
        // The last strip is cut at the image's bottom edge: with 16 lines a strip and 100 rows,
        // the one at 96 has 4 rows.
        VipsRect strip = {0, top, image->Xsize, std::min(lines, image->Ysize - top)};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            return -1;
        }
        onRows(region.get(), &strip, this);
    }
    return 0;
}

// Has the signature of the sink's callback, with the encoder passed as self. A result other than 0
// would stop the sink.
int PngEncoder::onRows(VipsRegion* region, VipsRect* area, void* self) {
    auto* encoder = static_cast<PngEncoder*>(self);
    for (int y = area->top; y < area->top + area->height; ++y) {
        encoder->filterRow(VIPS_REGION_ADDR(region, area->left, y));
    }
    return 0;
}

void PngEncoder::filterRow(const unsigned char* row) {
    // Both rows start with a pixel of zeros, the left neighbour of the first pixel.
    std::memcpy(current.data() + pixelBytes, row, rowBytes);
    const unsigned char* x = current.data() + pixelBytes;
    const unsigned char* left = current.data();
    const unsigned char* up = above.data() + pixelBytes;
    const unsigned char* upLeft = above.data();
    unsigned char* sub = candidates.data() + rowBytes; // the row itself stands for none
    applyFilters(x, left, up, upLeft, rowBytes,
                 {sub, sub + rowBytes, sub + 2 * rowBytes, sub + 3 * rowBytes});
    std::array<unsigned, kFilterCount> sums{};
    // For a first row of four grey pixels of 10 the sums are 40, 10, 40, 25 and 10. Sub and Paeth
    // tie, and min_element returns the earlier, sub.
    sums[0] = magnitudeSum(x, rowBytes);
    for (std::size_t type = 1; type < kFilterCount; ++type) {
        sums[type] = magnitudeSum(candidates.data() + type * rowBytes, rowBytes);
    }
    // The first of the least sums wins, as in libpng.
    const auto type =
        static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
    const unsigned char* chosen = type == 0 ? x : candidates.data() + type * rowBytes;
    unsigned char* out = filtered.get() + filteredSize;
    out[0] = static_cast<unsigned char>(type);
    std::memcpy(out + 1, chosen, rowBytes);
    filteredSize += rowBytes + 1;
    // The row just filtered becomes the row above the next one without a copy. The leading zero
    // pixel survives in both buffers, since rows are copied in after it.
    std::swap(current, above);
}

namespace {

int writeTextChunk(VipsTarget* target, const char* type, std::string_view chunk) {
    return writeChunk(target, type, reinterpret_cast<const unsigned char*>(chunk.data()),
                      chunk.size());
}

// The image's EXIF (eXIf: the TIFF structure without the "Exif" header of JPEG's segment)
// and XMP (an uncompressed iTXt chunk of XMP's keyword), where it has them.
int writeMetadata(VipsTarget* target, VipsImage* image) {
    // The length is given because a view made from the bare literal would end at the first zero
    // byte.
    constexpr std::string_view kExifHeader("Exif\0\0", 6);
    std::string_view exif = blobField(image, VIPS_META_EXIF_NAME);
    if (exif.starts_with(kExifHeader)) {
        exif.remove_prefix(kExifHeader.size());
    }
    if (!exif.empty() && writeTextChunk(target, "eXIf", exif) != 0) {
        return -1;
    }
    const std::string_view xmp = blobField(image, VIPS_META_XMP_NAME);
    if (xmp.empty()) {
        return 0;
    }
    // Keyword, no compression, no language, no translated keyword.
    std::string chunk("XML:com.adobe.xmp\0\0\0\0\0", 22);
    // The 17 characters of the keyword are followed by five zero bytes: its terminator, the
    // compression flag and method, and the ends of the empty language and translated keyword.
    chunk.append(xmp);
    return writeTextChunk(target, "iTXt", chunk);
}

} // namespace

int PngEncoder::writeFile(VipsTarget* target, const unsigned char* compressed,
                          std::size_t size) const {
    unsigned char header[13];
    putBigEndian(header, static_cast<std::uint32_t>(image->Xsize));
    putBigEndian(header + 4, static_cast<std::uint32_t>(image->Ysize));
    header[8] = 8; // bits a sample
    header[9] = colourType(image->Bands);
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // not interlaced
    unsigned char resolution[9];
    putBigEndian(resolution, pixelsPerMetre(image->Xres));
    putBigEndian(resolution + 4, pixelsPerMetre(image->Yres));
    resolution[8] = 1; // the unit is the metre

    // IHDR must be the first chunk, and pHYs must precede the image data. The first failed write
    // ends the sequence.
    if (vips_target_write(target, kSignature, sizeof kSignature) != 0 ||
        writeChunk(target, "IHDR", header, sizeof header) != 0 ||
        writeChunk(target, "pHYs", resolution, sizeof resolution) != 0 ||
        (withMetadata && writeMetadata(target, image) != 0)) {
        return -1;
    }
    // Readers join the IDAT chunks into one stream, so it can be cut anywhere: 600,000 bytes
    // become chunks of 262,144, 262,144 and 75,712.
    for (std::size_t done = 0; done < size; done += kIdatBytes) {
        if (writeChunk(target, "IDAT", compressed + done, std::min(kIdatBytes, size - done)) != 0) {
            return -1;
        }
    }
    if (writeChunk(target, "IEND", nullptr, 0) != 0) {
        return -1;
    }
    // Ending the target flushes what it still buffers, so a failure here also counts as a failed
    // write.
    return vips_target_end(target);
}

} // namespace Gdiplus
