/*
 * Checks PngEncoder's output both as a file and as a picture. Images are encoded into memory;
 * chunksOf splits the bytes to show chunk order and fields, filteredRows inflates the picture data
 * to show the filter of each row, and libvips decodes the file to compare samples. A failed encode
 * gives an empty string, which these helpers turn into no chunks and no rows, so it ends in a
 * failed size or emptiness check. The last tests cover which images are accepted, and that
 * saveImage still writes one that is not.
 */
#include "PngEncoder.h"
#include "ImageSaver.h"
#include "ImagingFixtures.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <string>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::PngEncoder;

// The caller must leave 4 bytes from at onwards. Each goes through unsigned char first: where char
// is signed, 0x89 would widen to 0xFFFFFF89 and its upper bits would spoil the other bytes.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Length and checksum are not kept; the checksum is left for libpng to verify when the file is
// decoded.
struct Chunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG file in order; empty when the signature is wrong.
std::vector<Chunk> chunksOf(const std::string& file) {
    std::vector<Chunk> chunks;
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return chunks;
    }
    // Starts after the 8-byte signature. A chunk takes at least 12 bytes, for length, type and
    // checksum, so a shorter remainder ends the walk; substr cuts data that would run past the end
    // of the file.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(file, at);
        chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// The filtered rows the IDAT chunks hold: one filter type byte, then the row, per row.
std::string filteredRows(const std::vector<Chunk>& chunks, std::size_t expectedSize) {
    // One zlib stream runs across the IDAT chunks, so their data is joined before it is inflated.
    std::string stream;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "IDAT") {
            stream += chunk.data;
        }
    }
    std::string rows(expectedSize, '\0');
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::size_t actual = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor, stream.data(), stream.size(), rows.data(), rows.size(), &actual);
    libdeflate_free_decompressor(decompressor);
    // Rows of another total size count as failure too, so a caller can index the result by row
    // without further checks.
    return result == LIBDEFLATE_SUCCESS && actual == expectedSize ? rows : std::string();
}

// Runs the encoder into memory: the file, or empty when encoding failed.
std::string encodeToMemory(VipsImage* image) {
    GObjectRef<VipsTarget> target(vips_target_new_to_memory());
    if (PngEncoder(image).encode(target.get()) != Gdiplus::CodecStatus::Ok) {
        return {};
    }
    return writtenTo(target.get());
}

// Rows that favour each filter in turn: flat, a ramp, noise, a copy of the row above.
std::vector<unsigned char> mixedPixels(int width, int height, int bands) {
    std::vector<unsigned char> pixels;
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) {
                noise = noise * 1103515245u + 12345u;
                unsigned char value = 0;
                switch (y % 4) {
                case 0:
                    value = 200;
                    break;
                case 1:
                    // The ramp wraps modulo 256: in band 0, x = 85 gives 255 and x = 86 gives 2.
                    value = static_cast<unsigned char>(x * 3 + b * 40);
                    break;
                case 2:
                    value = static_cast<unsigned char>(noise >> 16);
                    break;
                default:
                    // pixels.size() is the index of the sample about to be added, so one row's
                    // worth back is the sample directly above. The row above always exists, as y
                    // is at least 3 here.
                    value = pixels[pixels.size() - static_cast<std::size_t>(width * bands)];
                    break;
                }
                pixels.push_back(value);
            }
        }
    }
    return pixels;
}

TEST(PngEncoder, DecodesToExactlyThePixelsForEachColourType) {
    struct ColourCase {
        int bands;
        VipsInterpretation type;
        char colourType;
    };
    const ColourCase kCases[] = {
        {1, VIPS_INTERPRETATION_B_W, 0},
        {2, VIPS_INTERPRETATION_B_W, 4},
        {3, VIPS_INTERPRETATION_sRGB, 2},
        {4, VIPS_INTERPRETATION_sRGB, 6},
    };
    // The last is past kThreadedBytes even in grey, so both ways of computing the rows
    // are checked.
    const int kSizes[][2] = {{1, 1}, {7, 5}, {61, 47}, {400, 340}};
    // Grey has the fewest bytes per row, so 340 x 401 = 136340 passing the threshold means the
    // other colour types pass it as well.
    static_assert(340 * (400 + 1) > PngEncoder::kThreadedBytes);
    for (const ColourCase& c : kCases) {
        for (const auto& size : kSizes) {
            SCOPED_TRACE(std::to_string(c.bands) + " bands, " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            const std::vector<unsigned char> pixels = mixedPixels(size[0], size[1], c.bands);
            const GObjectRef<VipsImage> image =
                imageFromPixels(size[0], size[1], c.bands, pixels, c.type);
            ASSERT_TRUE(PngEncoder::accepts(image.get()));
            // The decoded image below reads from this string's memory without copying it, so the
            // string has to outlive that image.
            const std::string file = encodeToMemory(image.get());
            const std::vector<Chunk> chunks = chunksOf(file);
            // Exactly four chunks means a single IDAT even for the largest size, and a pHYs
            // although the test sets no resolution.
            ASSERT_EQ(chunks.size(), 4u);
            EXPECT_EQ(chunks[0].type, "IHDR");
            // In IHDR, width and height take 4 bytes each and the bit depth one, which puts the
            // colour type at offset 9.
            EXPECT_EQ(chunks[0].data[9], c.colourType);
            EXPECT_EQ(chunks[1].type, "pHYs");
            EXPECT_EQ(chunks[2].type, "IDAT");
            EXPECT_EQ(chunks[3].type, "IEND");

            // libvips decodes it through libpng, which checks every chunk's CRC and the
            // zlib stream's checksum.
            GObjectRef<VipsImage> decoded(vips_image_new_from_buffer(
                file.data(), file.size(), "", "fail_on", VIPS_FAIL_ON_WARNING, nullptr));
            ASSERT_TRUE(decoded);
            std::size_t length = 0;
            void* memory = vips_image_write_to_memory(decoded.get(), &length);
            ASSERT_NE(memory, nullptr);
            // Equal bytes alone would not show a picture stored with another number of bands.
            EXPECT_EQ(decoded.get()->Bands, c.bands);
            EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(memory),
                                                 static_cast<unsigned char*>(memory) + length),
                      pixels);
            // vips_image_write_to_memory hands its buffer to the caller, who frees it with g_free.
            g_free(memory);
        }
    }
}

// Five rows, each with a known winner. Where filters tie, the lower type is expected: the ramp
// under zeros leaves the same residue for sub and Paeth, 40 + 80 + 189 x 2 = 498, and must come
// out as sub.
TEST(PngEncoder, EachRowTakesTheFilterWithTheLeastSum) {
    constexpr int kWidth = 64;
    constexpr int kBands = 3;
    constexpr std::size_t kRowBytes = kWidth * kBands;
    // Each row is built so that one filter leaves the least behind.
    std::vector<unsigned char> pixels(kRowBytes, 0); // all filters give zeros: none
    for (int x = 0; x < kWidth; ++x) {               // a ramp: sub
        for (int b = 0; b < kBands; ++b) {
            pixels.push_back(static_cast<unsigned char>(x * 2 + b * 40));
        }
    }
    pixels.insert(pixels.end(), pixels.end() - kRowBytes, pixels.end()); // the same: up
    // Sub leaves 100 in each band of the first pixel, 300 in all. Paeth predicts that pixel from
    // the 0, 40 and 80 above it and leaves 100 + 60 + 20 = 180, and the few residues of 2 further
    // along do not close the gap.
    pixels.insert(pixels.end(), kRowBytes, 100);                         // flat under a ramp: Paeth
    unsigned char halfway[kBands] = {50, 50, 50}; // each byte the mean of left and up
    for (int x = 0; x < kWidth; ++x) {
        for (unsigned char& value : halfway) {
            pixels.push_back(value);
            // With 100 above, the values run 50, 75, 87, 93. Halving rounds down just as the
            // average filter does, so that filter leaves zeros across the whole row.
            value = static_cast<unsigned char>((value + 100) / 2);
        }
    }
    const int height = static_cast<int>(pixels.size() / kRowBytes);
    const GObjectRef<VipsImage> image = imageFromPixels(kWidth, height, kBands, pixels);
    const std::string rows =
        filteredRows(chunksOf(encodeToMemory(image.get())), height * (kRowBytes + 1));
    ASSERT_FALSE(rows.empty());
    std::string types;
    for (int y = 0; y < height; ++y) {
        // Each filtered row is 1 + 192 bytes, so its type byte sits at y x 193; adding '0' makes
        // it a readable digit.
        types += static_cast<char>('0' + rows[static_cast<std::size_t>(y) * (kRowBytes + 1)]);
    }
    // None, sub, up, Paeth and average, in the order the rows were built.
    EXPECT_EQ(types, "01243");
}

TEST(PngEncoder, KeepsTheResolutionInPixelsPerMetre) {
    const std::vector<unsigned char> pixels(12, 100);
    const GObjectRef<VipsImage> plain = imageFromPixels(2, 2, 3, pixels);
    GObjectRef<VipsImage> image;
    // libvips holds resolution in pixels per millimetre and pHYs in pixels per metre, so 11.811
    // must become 11811 and 2.0 become 2000. Two different values would show the axes swapped.
    ASSERT_EQ(vips_copy(plain.get(), image.out(), "xres", 11.811, "yres", 2.0, nullptr), 0);
    const std::vector<Chunk> chunks = chunksOf(encodeToMemory(image.get()));
    ASSERT_GE(chunks.size(), 2u);
    ASSERT_EQ(chunks[1].type, "pHYs");
    EXPECT_EQ(bigEndian(chunks[1].data, 0), 11811u);
    EXPECT_EQ(bigEndian(chunks[1].data, 4), 2000u);
    // Unit 1 is the metre; the byte follows the two 4-byte resolutions.
    EXPECT_EQ(chunks[1].data[8], 1);
}

// The two RGBA sizes differ by one row, 16385 x 2047 = 33540095 bytes against 16385 x 2048 =
// 33556480, which pins the bound between them. The other refused cases are small, so format,
// interpretation or band count is what rules them out.
TEST(PngEncoder, TakesOnlyEightBitDeviceColourWithinTheMemoryBound) {
    // 4096 x 4 + 1 bytes a filtered RGBA row: 2047 rows fit the bound, 2048 do not.
    expectAccepts(
        {
            {"grey", 10, 10, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, true},
            {"RGBA at the bound", 4096, 2047, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, true},
            {"RGBA past the bound", 4096, 2048, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB,
             false},
            {"16 bits", 10, 10, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, false},
            {"CMYK", 10, 10, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK, false},
            {"three grey bands", 10, 10, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, false},
            {"five bands", 10, 10, 5, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, false},
        },
        PngEncoder::accepts);
}

TEST(PngEncoder, APicturePastTheBoundIsStillSavedWhole) {
    TemporaryTree tree;
    GObjectRef<VipsImage> black;
    GObjectRef<VipsImage> image;
    // The copy marks the four bands as sRGB, a combination accepts takes at smaller sizes, so the
    // height of 2100 is what gets it refused.
    ASSERT_EQ(vips_black(black.out(), 4096, 2100, "bands", 4, nullptr), 0);
    ASSERT_EQ(
        vips_copy(black.get(), image.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
        0);
    // Without this refusal the save below would not show what happens to a picture the encoder
    // does not take.
    ASSERT_FALSE(PngEncoder::accepts(image.get()));
    const fs::path copy = tree.root() / "big.png";
    ASSERT_EQ(Gdiplus::saveImage(image.get(), 0, Gdiplus::EncoderFormat::Png, copy.string()),
              Gdiplus::Ok);
    const ImageInfo info = readImageInfo(copy);
    EXPECT_EQ(info.format, "PNG");
    EXPECT_EQ(info.width, 4096);
    EXPECT_EQ(info.height, 2100);
    // The header alone would give the right format and size for a file cut short, so the pixels
    // are decoded as well.
    EXPECT_TRUE(decodesFully(copy));
}

} // namespace
