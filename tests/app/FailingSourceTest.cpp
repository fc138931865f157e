// End-to-end: sources that cannot be copied fail the way a failed save does. Their
// parameter and "SourceImageSize" lines are printed, no "ResizedImageSize" line, nothing
// is written, standard error names the file with the decoder's or the bound's reason, and
// a run with no copy ends as one whose images failed.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <string>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace {

// The offset of the first baseline or progressive frame header's height field.
std::size_t frameSizeOffset(const std::string& jpeg) {
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            return i + 5;
        }
    }
    return std::string::npos;
}

std::string withFrameSize(std::string jpeg, int width, int height) {
    const std::size_t at = frameSizeOffset(jpeg);
    jpeg[at] = static_cast<char>(height >> 8);
    jpeg[at + 1] = static_cast<char>(height);
    jpeg[at + 2] = static_cast<char>(width >> 8);
    jpeg[at + 3] = static_cast<char>(width);
    return jpeg;
}

struct FailingCase {
    const char* name;
    std::string bytes;
    const char* parameter;
    const char* parameterLine;
    int width, height; // the size its header gives; 0 when even the load fails
    std::string reason;
};

void expectFailedRun(const TemporaryTree& tree, const FailingCase& c) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.parameter);
    const fs::path images = tree.root() / "images";
    fs::remove_all(images);
    tree.write(std::string("images/") + c.name, c.bytes);
    const fs::path save = tree.root() / "save";
    fs::remove_all(save);
    const ProgramResult result =
        runProgram({images.string() + "/", save.string() + "/", c.parameter});
    const std::string i = images.string();
    const std::string sizeLine =
        c.width == 0 ? ""
                     : "SourceImageSize: width=" + std::to_string(c.width) +
                           " height=" + std::to_string(c.height) + "  " + i + "/" + c.name + "\n";
    EXPECT_EQ(result.out, "SourceFileNames=" + i + "/*.*\n" + c.parameterLine + sizeLine +
                              "Failed to resize " + i + "/ to " + save.string() + "/\n");
    EXPECT_EQ(result.err, "TavroImageResizer: " + i + "/" + c.name + ": " + c.reason +
                              "\nTavroImageResizer: 1 of 1 image failed\n");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_TRUE(filesBelow(save).empty());
}

} // namespace

TEST(FailingSource, ADamagedJpegIsNotCopied) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "whole.jpg", 640, 480);
    const std::string whole = readFile(tree.root() / "whole.jpg");
    writeTestImage(tree.root() / "small.jpg", 64, 48);
    const std::string small = readFile(tree.root() / "small.jpg");
    VipsImage* source = nullptr;
    void* buffer = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(vips_jpegload_buffer(const_cast<char*>(whole.data()), whole.size(), &source, nullptr),
              0);
    ASSERT_EQ(vips_jpegsave_buffer(source, &buffer, &length, "interlace", TRUE, nullptr), 0);
    const std::string progressive(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(source);
    // Ends just before its last scan, so no scan is cut, but the last refinement is missing.
    const std::string lastScanMissing =
        progressive.substr(0, progressive.rfind("\xFF\xDA")) + "\xFF\xD9";
    const FailingCase cases[] = {
        // Cut in half, with the end marker the decoder then meets inside the pixel data.
        {"half.jpg", whole.substr(0, whole.size() / 2) + "\xFF\xD9", "50%", "percentage = [50]\n",
         640, 480, "damaged: Corrupt JPEG data: premature end of data segment"},
        {"cut.jpg", whole.substr(0, whole.size() / 2), "50%", "percentage = [50]\n", 640, 480,
         "damaged: Premature end of input file"},
        {"progressive-half.jpg", progressive.substr(0, progressive.size() / 2) + "\xFF\xD9", "50%",
         "percentage = [50]\n", 640, 480,
         "damaged: Corrupt JPEG data: premature end of data segment"},
        {"progressive-short.jpg", lastScanMissing, "50%", "percentage = [50]\n", 640, 480,
         "damaged: the file ends before its last scan"},
        // A header that claims far more pixels than the data holds.
        {"claims.jpg", withFrameSize(small, 20000, 20000), "50%", "percentage = [50]\n", 20000,
         20000, "damaged: Corrupt JPEG data: premature end of data segment"},
    };
    for (const FailingCase& c : cases) {
        expectFailedRun(tree, c);
    }
}

// The other decoders report data that ends early as an error, which the strict loads
// turn into a failed file; these cases keep it so.
TEST(FailingSource, OtherFormatsCutShortAreNotCopied) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "whole.png", 640, 480);
    writeTestImage(tree.root() / "whole.gif", 640, 480);
    const std::string png = readFile(tree.root() / "whole.png");
    const std::string gif = readFile(tree.root() / "whole.gif");
    VipsImage* source = nullptr;
    void* buffer = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(vips_pngload_buffer(const_cast<char*>(png.data()), png.size(), &source, nullptr), 0);
    ASSERT_EQ(vips_pngsave_buffer(source, &buffer, &length, "interlace", TRUE, nullptr), 0);
    const std::string interlaced(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(source);
    const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    // The chunk cut in half declares more bytes than the file holds, so the open fails.
    const FailingCase cases[] = {
        {"half.png", png.substr(0, png.size() / 2) + iend, "50%", "percentage = [50]\n", 0, 0,
         "damaged: its IDAT chunk declares 8192 bytes where the file holds 2794 more"},
        {"interlaced.png", interlaced.substr(0, interlaced.size() / 2) + iend, "50%",
         "percentage = [50]\n", 0, 0,
         "damaged: its IDAT chunk declares 8192 bytes where the file holds 3359 more"},
        // The GIF decoder scans every frame while reading the header, so the load fails.
        {"half.gif", gif.substr(0, gif.size() / 2) + std::string("\0;", 2), "50%",
         "percentage = [50]\n", 0, 0, "damaged: Unexpected end of GIF source data"},
    };
    for (const FailingCase& c : cases) {
        expectFailedRun(tree, c);
    }
}

namespace {

std::string tooLarge(const std::string& pixels) {
    return "too large: a copy of " + pixels +
           " pixels, beyond the bound of 2147483647 bytes of 32-bit pixels and 10000000 pixels "
           "a side";
}

} // namespace

TEST(FailingSource, ASizeBeyondTheBoundsFailsBeforeTheImagingLibrarySeesIt) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "a.png", 64, 48, true);
    const std::string png = readFile(tree.root() / "a.png");
    const FailingCase cases[] = {
        {"a.png", png, "2147483647,*", "width = [2147483647] height = [*]\n", 64, 48,
         tooLarge("2147483647 x 1610612735")},
        {"a.png", png, "*,2147483647", "width = [*] height = [2147483647]\n", 64, 48,
         tooLarge("2147483647 x 2147483647")},
        // Within the byte bound, but a side longer than libvips makes images.
        {"a.png", png, "500000000,1", "width = [500000000] height = [1]\n", 64, 48,
         tooLarge("500000000 x 1")},
        {"a.png", png, "1,500000000", "width = [1] height = [500000000]\n", 64, 48,
         tooLarge("1 x 500000000")},
        {"a.png", png, "10000001,1", "width = [10000001] height = [1]\n", 64, 48,
         tooLarge("10000001 x 1")},
    };
    for (const FailingCase& c : cases) {
        expectFailedRun(tree, c);
    }
}
