#include "ImagingFixtures.h"
#include "TemporaryTree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
// After cstdio, whose FILE it uses.
#include <jpeglib.h>

namespace {

using namespace imaging_test;

// A progressive JPEG of width x height RGB whose scan script is the one given: libjpeg
// accepts any script that sends every component's DC coefficients.
std::string progressiveJpeg(int width, int height, const std::vector<jpeg_scan_info>& scans) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<unsigned char>(x * 255 / width);
            row[3 * x + 1] = static_cast<unsigned char>(cinfo.next_scanline * 255 / height);
            row[3 * x + 2] = static_cast<unsigned char>((x * 7 + cinfo.next_scanline * 3) % 256);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return file;
}

} // namespace

// Progressive files whose valid scan scripts leave coefficients unsent (they are zero, as
// libjpeg gives them) decode to libvips' pixels; a copy at full size, losslessly saved,
// holds exactly the pixels libvips decodes.
TEST(JpegDecoder, AScanScriptThatLeavesCoefficientsUnsentDecodesAsLibvips) {
    TemporaryTree tree;
    const std::vector<jpeg_scan_info> dcOnly = {{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
    const std::vector<jpeg_scan_info> lowFrequencies = {{3, {0, 1, 2, 0}, 0, 0, 0, 0},
                                                        {1, {0, 0, 0, 0}, 1, 5, 0, 0},
                                                        {1, {1, 0, 0, 0}, 1, 5, 0, 0},
                                                        {1, {2, 0, 0, 0}, 1, 5, 0, 0}};
    for (const auto& [name, scans] :
         {std::pair{"dc-only.jpg", dcOnly}, std::pair{"low-frequencies.jpg", lowFrequencies}}) {
        SCOPED_TRACE(name);
        const fs::path source = tree.write(name, progressiveJpeg(61, 37, scans));
        const auto image = load(source, true);
        ASSERT_EQ(image->GetLastStatus(), Gdiplus::Ok);
        const fs::path copy = tree.root() / (std::string(name) + ".png");
        ASSERT_EQ(drawAndSave(*image, 61, 37, copy, L"PNG"), Gdiplus::Ok);
        const GObjectRef<VipsImage> ours = decode(copy);
        GObjectRef<VipsImage> theirs;
        ASSERT_EQ(
            vips_jpegload(source.c_str(), theirs.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr), 0);
        ASSERT_TRUE(ours);
        std::size_t ourBytes = 0;
        std::size_t theirBytes = 0;
        void* a = vips_image_write_to_memory(ours.get(), &ourBytes);
        void* b = vips_image_write_to_memory(theirs.get(), &theirBytes);
        ASSERT_EQ(ourBytes, theirBytes);
        EXPECT_EQ(std::memcmp(a, b, ourBytes), 0);
        g_free(a);
        g_free(b);
    }
}

// Damaged data that libvips' loader warns of, in a file read in chunks as libvips reads it:
// libjpeg passes bad codes over without a warning when it decodes from a full buffer, so
// the decoder reads as libvips does and fails where libvips' loader fails.
TEST(JpegDecoder, BadCodesThatLibvipsRefusesFailTheDecodeToo) {
    const fs::path source = fs::path(TAVRO_SOURCE_DIR) /
                            "fuzz/regressions/fuzz_jpeg_decoder/bad-codes-past-the-fast-path.jpg";
    TemporaryTree tree;
    GObjectRef<VipsImage> theirs;
    ASSERT_EQ(vips_jpegload(source.c_str(), theirs.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr),
              0);
    double average = 0;
    EXPECT_NE(vips_avg(theirs.get(), &average, nullptr), 0);
    vips_error_clear();
    const auto image = load(source, true);
    ASSERT_EQ(image->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(drawAndSave(*image, 64, 48, tree.root() / "copy.png", L"PNG"), Gdiplus::GenericError);
    EXPECT_FALSE(fs::exists(tree.root() / "copy.png"));
}
