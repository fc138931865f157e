/*
 * Holds PngDecoder to libvips' own PNG loader: a file is either declined or must give the same
 * verdict, layout and samples. Both sides hand over a lazy image, materialise pulls its pixels
 * into memory, and readsAsLibvips compares the two results. The input is PNG files on disk and
 * small fixtures built byte by byte. A fixture goes from filtered rows through zlibOf and assemble
 * to a file, and a case can step in before or after assembly. The last test follows a damaged file
 * through a draw and a save.
 */
#include "PngDecoder.h"
#include "CorpusManifest.h"
#include "ImagingFixtures.h"
#include "TemporaryTree.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <string>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::PngDecoder;

const fs::path kCorpus = TAVRO_CORPUS_DIR;
const fs::path kSamples = fs::path(TAVRO_SOURCE_DIR) / "samples";

// A decode into memory: whether every pixel came, and the image when it did.
struct Reading {
    bool taken = true; // false when the decoder declined the file
    bool decoded = false;
    GObjectRef<VipsImage> image;
};

// The image handed in is lazy, so damage in the compressed rows may show only here, when the copy
// asks for the pixels. A null copy is a failed decode, which is a result to compare and not a test
// failure.
Reading materialise(VipsImage* lazy) {
    Reading reading;
    reading.image = GObjectRef<VipsImage>(vips_image_copy_memory(lazy));
    reading.decoded = static_cast<bool>(reading.image);
    // libvips gathers its messages in one buffer for the whole process, so an expected failure is
    // wiped before anything later reads that buffer.
    vips_error_clear();
    return reading;
}

Reading ours(const fs::path& path) {
    const GObjectRef<VipsSource> source(vips_source_new_from_file(path.c_str()));
    GObjectRef<VipsImage> lazy;
    std::size_t wholeBytes = 0;
    if (PngDecoder::load(source.get(), lazy.out(), &wholeBytes) != Gdiplus::CodecStatus::Ok) {
        return Reading{false, false, {}};
    }
    // The reported size must cover at least one byte per sample: 23 x 37 x 3 = 2553 for the RGB
    // fixture.
    EXPECT_GE(wholeBytes,
              static_cast<std::size_t>(lazy.get()->Xsize) * lazy.get()->Ysize * lazy.get()->Bands);
    return materialise(lazy.get());
}

// libvips' loader as the engine calls it.
Reading libvips(const fs::path& path) {
    const GObjectRef<VipsSource> source(vips_source_new_from_file(path.c_str()));
    GObjectRef<VipsImage> lazy;
    if (vips_pngload_source(source.get(), lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, "access",
                            VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
        vips_error_clear();
        // The defaults read as taken but not decoded, so a refusal by libvips compares as a failed
        // decode, not as a declined file.
        return {};
    }
    return materialise(lazy.get());
}

// The decoder declines the file, or reads it as libvips does: the same verdict and, when
// it decodes, the same fields and every pixel. True when it took the file on.
bool readsAsLibvips(const fs::path& path) {
    SCOPED_TRACE(path.string());
    const Reading mine = ours(path);
    if (!mine.taken) {
        // Nothing is compared for a declined file, not even whether libvips can read it.
        return false;
    }
    const Reading theirs = libvips(path);
    EXPECT_EQ(mine.decoded, theirs.decoded);
    // With a decode missing on either side there is a null image, so the pixels are compared only
    // when both succeeded.
    if (mine.decoded && theirs.decoded) {
        VipsImage* a = mine.image.get();
        VipsImage* b = theirs.image.get();
        expectSameLayout(a, b);
        EXPECT_EQ(vips_image_get_typeof(a, VIPS_META_ICC_NAME), 0u);
        EXPECT_EQ(vips_image_get_typeof(b, VIPS_META_ICC_NAME), 0u);
        // The sizes are compared before memcmp runs, which keeps it from reading past the shorter
        // image.
        const std::size_t bytes = VIPS_IMAGE_SIZEOF_IMAGE(a);
        EXPECT_TRUE(bytes == VIPS_IMAGE_SIZEOF_IMAGE(b) &&
                    std::memcmp(vips_image_get_data(a), vips_image_get_data(b), bytes) == 0);
    }
    return true;
}

TEST(PngDecoder, ReadsEveryPngOfTheCorpusAndSamplesAsLibvipsOrDeclines) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(kSamples)) {
        if (entry.path().extension() == ".png") {
            paths.push_back(entry.path());
        }
    }
    for (const CorpusFile& file : readCorpusManifest(committedFixtures())) {
        if (file.format == "png") {
            paths.push_back(committedFixtures() / file.path);
        }
    }
    // This corpus may be absent. Its manifest decides, and without it the test still runs on the
    // samples and the committed fixtures.
    if (fs::exists(kCorpus / "MANIFEST.tsv")) {
        for (const CorpusFile& file : readCorpusManifest(kCorpus)) {
            if (file.format == "png") {
                paths.push_back(kCorpus / file.path);
            }
        }
    } else {
        std::printf("corpus not found, samples only: %s\n", kCorpus.c_str());
    }
    int taken = 0;
    for (const fs::path& path : paths) {
        taken += readsAsLibvips(path) ? 1 : 0;
    }
    // A declined file passes without comparison, so a decoder that declined everything would pass
    // but for this check.
    EXPECT_GT(taken, 0);
    std::printf("PNG files taken on: %d of %zu\n", taken, paths.size());
}

// Appends the most significant byte first, as PNG stores integers. The cast keeps the low 8 bits
// of each shift: 3780 is 0x0EC4 and becomes 00 00 0E C4.
void putBigEndian(std::string& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0}) {
        out += static_cast<char>(value >> shift);
    }
}

std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    // The length counts the data alone, while the checksum covers type and data. Length, type and
    // checksum take 4 bytes each, so an empty chunk such as IEND is 12 bytes, the figure the cases
    // use to step back over it.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    const std::string covered = type + data;
    putBigEndian(out, libdeflate_crc32(0, covered.data(), covered.size()));
    return out;
}

std::string zlibOf(const std::string& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // The bound is enough for any input of this size, so compression cannot run out of room; the
    // string is then cut to the length really written.
    std::string out(libdeflate_zlib_compress_bound(compressor, data.size()), '\0');
    out.resize(
        libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// The parts of a fixture, changed by each case before they are put together.
struct Parts {
    int width = 23;
    int height = 37;
    int colourType = 2;
    int bands = 3;
    std::string rows; // a filter type byte, then the row, per row
    std::string beforeData;
    // Kept apart from rows: a case that edits rows must compress them again, or the file still
    // holds the old ones.
    std::string stream; // the zlib stream of rows
    int idatChunks = 3;
    std::string afterData;
};

Parts fixture(int colourType, int bands) {
    Parts parts;
    parts.colourType = colourType;
    parts.bands = bands;
    std::uint32_t noise = 99;
    for (int y = 0; y < parts.height; ++y) {
        parts.rows += static_cast<char>(y % 5); // every filter in turn
        for (int x = 0; x < parts.width * bands; ++x) {
            noise = noise * 1103515245 + 12345;
            // These bytes stand for rows already filtered. Undoing a filter works modulo 256, so
            // any values here make a valid picture.
            parts.rows += static_cast<char>(x % 3 == 0 ? noise >> 24 : (x * y) & 0xFF);
        }
    }
    parts.stream = zlibOf(parts.rows);
    return parts;
}

std::string assemble(const Parts& parts) {
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(parts.width));
    putBigEndian(header, static_cast<std::uint32_t>(parts.height));
    // Bit depth 8, the colour type, then 0 for the compression, filter and interlace methods,
    // which completes the 13 bytes of IHDR.
    header += std::string{8, static_cast<char>(parts.colourType), 0, 0, 0};
    std::string file = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + parts.beforeData;
    // The added 1 keeps the number of chunks within idatChunks: 100 bytes in 3 chunks give 34, 34
    // and 32, where pieces of 33 would leave a fourth chunk of one byte.
    const std::size_t piece = parts.stream.size() / parts.idatChunks + 1;
    for (std::size_t at = 0; at < parts.stream.size(); at += piece) {
        file += chunk("IDAT", parts.stream.substr(at, piece));
    }
    return file + parts.afterData + chunk("IEND", "");
}

// The two verdicts are independent: taken is about the decoder, decodes about libvips.
// Transparency is declined though libvips reads it, and a flipped byte is taken on but then fails
// to decode.
struct Case {
    const char* name;
    std::function<void(Parts&)> change;                         // or null
    // An edit made here comes after the checksums, so a changed byte no longer matches its chunk.
    // A stream altered through change gets matching chunk checksums in assemble.
    std::function<void(std::string&, const Parts&)> changeFile; // once assembled, or null
    bool taken;
    bool decodes;
};

// The data is 9 bytes and the whole chunk 21, so cutting it at 17 removes just the checksum.
std::string phys(std::uint32_t x, std::uint32_t y, char unit) {
    std::string data;
    putBigEndian(data, x);
    putBigEndian(data, y);
    return chunk("pHYs", data + unit);
}

// Edits to the finished file count from its end: 12 bytes of IEND, then the last of the three IDAT
// chunks. A third of the stream's length further back falls within that chunk's data.
const Case kCases[] = {
    {"plain", nullptr, nullptr, true, true},
    {"resolution in metres", [](Parts& p) { p.beforeData = phys(3780, 2000, 1); }, nullptr, true,
     true},
    {"resolution of no unit", [](Parts& p) { p.beforeData = phys(3, 2, 0); }, nullptr, true, true},
    {"text and an unknown ancillary chunk",
     [](Parts& p) { p.beforeData = chunk("tEXt", std::string("a\0b", 3)) + chunk("abCd", "x"); },
     nullptr, true, true},
    {"one IDAT chunk", [](Parts& p) { p.idatChunks = 1; }, nullptr, true, true},
    {"no IEND", nullptr, [](std::string& file, const Parts&) { file.resize(file.size() - 12); },
     true, true},
    {"a damaged chunk after the picture data",
     [](Parts& p) { p.afterData = chunk("tEXt", "ab").substr(0, 13) + "...."; }, nullptr, true,
     true},
    // libpng checks the Adler-32 only after the last row, and then only warns.
    {"a wrong Adler-32", [](Parts& p) { p.stream.back() ^= 0x55; }, nullptr, true, true},
    {"more rows than the picture", [](Parts& p) { p.stream = zlibOf(p.rows + p.rows); }, nullptr,
     true, true},
    {"bytes after the stream", [](Parts& p) { p.stream += "abcd"; }, nullptr, true, true},
    {"a flipped byte in IDAT", nullptr,
     [](std::string& file, const Parts& p) { file[file.size() - 12 - p.stream.size() / 3] ^= 1; },
     true, false},
    {"cut in IDAT", nullptr,
     [](std::string& file, const Parts& p) { file.resize(file.size() - 12 - p.stream.size() / 2); },
     false, false},
    {"rows missing", [](Parts& p) { p.stream = zlibOf(p.rows.substr(0, p.rows.size() - 10)); },
     nullptr, true, false},
    {"a stream without its Adler-32", [](Parts& p) { p.stream.resize(p.stream.size() - 4); },
     nullptr, true, false},
    {"an unknown filter type",
     [](Parts& p) {
         // Filter types run from 0 to 4. Compressing again gives the stream a correct Adler-32, so
         // the filter type is the only thing wrong.
         p.rows[0] = 5;
         p.stream = zlibOf(p.rows);
     },
     nullptr, true, false},
    {"transparency", [](Parts& p) { p.beforeData = chunk("tRNS", std::string(6, '\0')); }, nullptr,
     false, true},
    {"a damaged pHYs", [](Parts& p) { p.beforeData = phys(1, 1, 1).substr(0, 17) + "...."; },
     nullptr, false, true},
    {"an unknown critical chunk", [](Parts& p) { p.beforeData = chunk("ABCD", "x"); }, nullptr,
     false, false},
};

// The parameter is the PNG colour type; the number of bands follows from it.
class PngDecoderFixture : public ::testing::TestWithParam<int> {};

// Each colour type with each case: taken on or declined as listed, and read as libvips
// reads it, including its verdict on damaged files.
TEST_P(PngDecoderFixture, TakesOnWhatItListsAndReadsItAsLibvips) {
    const int colourType = GetParam();
    const int bands = colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    TemporaryTree tree;
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        Parts parts = fixture(colourType, bands);
        // An empty std::function tests false, and calling it would throw.
        if (test.change) {
            test.change(parts);
        }
        std::string file = assemble(parts);
        if (test.changeFile) {
            test.changeFile(file, parts);
        }
        const fs::path path = tree.write("fixture.png", file);
        EXPECT_EQ(readsAsLibvips(path), test.taken);
        // readsAsLibvips returns before asking libvips about a declined file, so libvips' verdict
        // is checked separately here.
        EXPECT_EQ(libvips(path).decoded, test.decodes);
    }
}

// Grey and truecolour, each without and with alpha; the palette type, 3, is not run.
INSTANTIATE_TEST_SUITE_P(ColourTypes, PngDecoderFixture, ::testing::Values(0, 2, 4, 6));

// A damaged file the decoder takes on fails the draw, and no copy is written.
TEST(PngDecoder, ADamagedFileFailsItsDrawAndWritesNothing) {
    TemporaryTree tree;
    const Parts parts = fixture(2, 3);
    std::string file = assemble(parts);
    file[file.size() - 12 - parts.stream.size() / 3] ^= 0x01;
    const fs::path source = tree.write("flipped.png", file);
    const fs::path copy = tree.root() / "copy.png";
    const auto bitmap = load(source, true);
    // Loading succeeds despite the flipped bit; the failure comes out only in the draw and save
    // below.
    ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(drawAndSave(*bitmap, 11, 18, copy, L"PNG"), Gdiplus::GenericError);
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace
