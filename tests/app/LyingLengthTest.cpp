// End-to-end: a truncated PNG whose pCAL chunk declares 0x6F726965 bytes is neither listed
// nor copied, and neither run allocates for the length (libvips' PNG loader took about
// 1.8 GB for it).
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Far below the 1.8 GB and far above the program's own footprint.
constexpr long kPeakBoundKibibytes = 256 * 1024;

} // namespace

// The four length bytes written below, 6F 72 69 65, read big-endian as PNG does, give 0x6F726965 =
// 1869769061. The 200 is what follows the chunk's length and type fields. Both runs must report
// this same text.
const std::string kLyingReason =
    "damaged: its pCAL chunk declares 1869769061 bytes where the file holds 200 more";

TEST(LyingLength, AChunkLongerThanTheFileIsNeitherListedNorCopiedNorAllocated) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "images/good.png", 16, 16);
    const std::string png = readFile(tree.root() / "images/good.png");
    // The first 33 bytes of a PNG are its 8-byte signature and its 25-byte IHDR chunk, so the
    // forged chunk starts exactly on a chunk boundary behind a valid header. The explicit 8 takes
    // the four length bytes and the four letters of the type.
    tree.write("images/lying.png",
               png.substr(0, 33) + std::string("\x6F\x72\x69\x65pCAL", 8) + std::string(200, 'x'));
    const std::string i = (tree.root() / "images").string();

    const ProgramResult query = runProgram({i + "/"});
    // A listing exits with 0 although an image failed; the resize run below exits with 3 for the
    // same failure.
    EXPECT_EQ(query.exitStatus, 0);
    EXPECT_EQ(query.err, "TavroImageResizer: " + i + "/lying.png: " + kLyingReason +
                             "\nTavroImageResizer: 1 of 2 images failed\n");
    EXPECT_EQ(query.out, "SourceFileNames=" + i + "/*.*\nImageFile: '" + i +
                             "/good.png'  width = 16 height = 16.\n"
                             "OK. Got imageSize 1 files in the folder '" +
                             i + "/'.\n");
    EXPECT_LT(query.peakKibibytes, kPeakBoundKibibytes);

    const fs::path save = tree.root() / "save";
    const ProgramResult resize = runProgram({i + "/", save.string() + "/", "8,8"});
    EXPECT_EQ(resize.exitStatus, 3);
    EXPECT_EQ(resize.err, "TavroImageResizer: " + i + "/lying.png: " + kLyingReason +
                              "\nTavroImageResizer: 1 of 2 images failed\n");
    // The parameter line stands twice: the second belongs to lying.png, which fails before its
    // source size is printed.
    EXPECT_EQ(resize.out, "SourceFileNames=" + i +
                              "/*.*\nwidth = [8] height = [8]\n"
                              "SourceImageSize: width=16 height=16  " +
                              i +
                              "/good.png\n"
                              "ResizedImageSize: width=8 height=8  " +
                              save.string() +
                              "/good.png\n"
                              "width = [8] height = [8]\n"
                              "OK. Resized 1 files in the folder '" +
                              i +
                              "/' with param '8,8' and "
                              "saved them to the folder '" +
                              save.string() + "/'\n");
    EXPECT_LT(resize.peakKibibytes, kPeakBoundKibibytes);
    // Neither a partial lying.png nor a temporary file may stay in the save folder.
    EXPECT_EQ(entriesBelow(save), std::set<std::string>{"good.png"});
}
