// End-to-end: the resize mode over small trees. Standard output is compared byte for
// byte, and the written copies are read back for their format and size.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// The whole standard output of a run that ends in an exception. A message that brings its own
// newline, as the save folder messages do, leaves a blank line before ErrorNo.
std::string report(const std::string& message) {
    return "Exception{\nMessage:" + message + "\nErrorNo:0x00000000\nHRESULT:0x00000000\n}\n";
}

// Five images over three folder levels, one per format, beside two things that must yield no copy:
// a text file and an empty folder. The upper-case B.PNG makes letter case matter for both
// recognition and sort order.
class ResizeMode : public ::testing::Test {
protected:
    void SetUp() override {
        images = tree.makeFolder("images");
        writeTestImage(images / "a.jpg", 640, 480);
        writeTestImage(images / "B.PNG", 200, 100, true);
        writeTestImage(images / "sub" / "c.gif", 64, 48);
        writeTestImage(images / "sub" / "deep" / "d.tif", 100, 200);
        writeTestImage(images / "sub" / "deep" / "e.bmp", 40, 30);
        tree.write("images/sub/notes.txt", "not an image");
        tree.makeFolder("images/empty");
        imageArg = images.string() + "/";
    }

    TemporaryTree tree;
    fs::path images;
    std::string imageArg;
};

struct Copy {
    const char* path;
    const char* format;
    int sourceWidth, sourceHeight;
};

// In the order of the walk, which the test relies on when it picks entries by index. a.jpg before
// B.PNG means that names sort without regard to case: by bytes, 'B' (0x42) would come before 'a'
// (0x61).
const Copy kCopies[] = {
    {"a.jpg", "JPEG", 640, 480},       {"B.PNG", "PNG", 200, 100},
    {"sub/c.gif", "GIF", 64, 48},      {"sub/deep/d.tif", "TIFF", 100, 200},
    {"sub/deep/e.bmp", "BMP", 40, 30},
};

struct ParameterCase {
    const char* parameter;
    const char* line; // the parameter line printed before each image
    int (*width)(int sourceWidth, int sourceHeight);
    int (*height)(int sourceWidth, int sourceHeight);
};

// Multiplying before dividing keeps the integer arithmetic from dropping to zero: for 640x480 and
// "320,*" the height is 480 * 320 / 640 = 240, whereas 480 / 640 alone would be 0. With these
// sources every division comes out even, so the cases say nothing about rounding.
const ParameterCase kParameterCases[] = {
    {"50%", "percentage = [50]\n", [](int w, int) { return w * 50 / 100; },
     [](int, int h) { return h * 50 / 100; }},
    {"320,*", "width = [320] height = [*]\n", [](int, int) { return 320; },
     [](int w, int h) { return h * 320 / w; }},
    {"*,240", "width = [*] height = [240]\n", [](int w, int h) { return w * 240 / h; },
     [](int, int) { return 240; }},
    {"320,240", "width = [320] height = [240]\n", [](int, int) { return 320; },
     [](int, int) { return 240; }},
};

} // namespace

TEST_F(ResizeMode, MirrorsTheTreeForEveryParameterForm) {
    for (const ParameterCase& c : kParameterCases) {
        SCOPED_TRACE(c.parameter);
        // Each case gets its own save folder, named after the parameter, so no copy of an earlier
        // case can satisfy a later one. It also puts '%' and '*' into a real path, where they must
        // be taken literally.
        const fs::path save = tree.root() / "out" / c.parameter / "resized";
        const std::string saveArg = save.string() + "/";
        const ProgramResult result = runProgram({imageArg, saveArg, c.parameter});

        std::string expected;
        const std::string i = images.string();
        const std::string s = save.string();
        // Appends the three lines of one image to expected, so the calls below must follow the
        // order of the walk.
        auto image = [&](const Copy& copy) {
            const int w = c.width(copy.sourceWidth, copy.sourceHeight);
            const int h = c.height(copy.sourceWidth, copy.sourceHeight);
            expected += c.line;
            expected += "SourceImageSize: width=" + std::to_string(copy.sourceWidth) +
                        " height=" + std::to_string(copy.sourceHeight) + "  " + i + "/" +
                        copy.path + "\n";
            expected += "ResizedImageSize: width=" + std::to_string(w) +
                        " height=" + std::to_string(h) + "  " + s + "/" + copy.path + "\n";
        };
        // A folder's own images come before its subfolders, and a folder without images still
        // prints its heading. notes.txt leaves no trace.
        expected += "SourceFileNames=" + i + "/*.*\n";
        image(kCopies[0]);
        image(kCopies[1]);
        expected += "SourceFileNames=" + i + "/empty/*.*\n";
        expected += "SourceFileNames=" + i + "/sub/*.*\n";
        image(kCopies[2]);
        expected += "SourceFileNames=" + i + "/sub/deep/*.*\n";
        image(kCopies[3]);
        image(kCopies[4]);
        expected += "OK. Resized 5 files in the folder '" + imageArg + "' with param '" +
                    c.parameter + "' and saved them to the folder '" + saveArg + "'\n";
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.exitStatus, 0);

        EXPECT_TRUE(fs::is_directory(save / "empty"));
        EXPECT_FALSE(fs::exists(save / "sub" / "notes.txt"));
        EXPECT_EQ(filesBelow(save).size(), 5u);
        for (const Copy& copy : kCopies) {
            SCOPED_TRACE(copy.path);
            const ImageInfo info = readImageInfo(save / copy.path);
            EXPECT_EQ(info.format, copy.format);
            EXPECT_EQ(info.width, c.width(copy.sourceWidth, copy.sourceHeight));
            EXPECT_EQ(info.height, c.height(copy.sourceWidth, copy.sourceHeight));
        }
    }
}

TEST_F(ResizeMode, AParameterOfNoKnownFormWritesNothing) {
    const fs::path save = tree.root() / "out";
    // 640 has neither a comma nor a percent sign. The walk still visits each folder and mirrors
    // it, but no image gets a line or a copy, and the run ends with 1.
    const ProgramResult result = runProgram({imageArg, save.string() + "/", "640"});
    const std::string i = images.string();
    EXPECT_EQ(result.out,
              "SourceFileNames=" + i + "/*.*\nSourceFileNames=" + i +
                  "/empty/*.*\nSourceFileNames=" + i + "/sub/*.*\nSourceFileNames=" + i +
                  "/sub/deep/*.*\nFailed to resize " + imageArg + " to " + save.string() + "/\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(fs::is_directory(save / "sub" / "deep"));
    EXPECT_TRUE(fs::is_directory(save / "empty"));
    EXPECT_TRUE(filesBelow(save).empty());
}

TEST_F(ResizeMode, SaveFolderChecks) {
    const std::string root = tree.root().string();
    struct Case {
        std::string saveFolder;
        std::string message;
    };
    // In turn: the image folder in other letter case, the image folder itself, a missing folder
    // below it, and a path without the final slash. Each must be refused before anything is
    // created.
    const Case cases[] = {
        {root + "/IMAGES/", "Invalid SaveFolder: SaveFolder '" + root +
                                "/IMAGES/' must not be in a subfolder of "
                                "ImageFolder '" +
                                imageArg + "'\n"},
        {imageArg, "Invalid SaveFolder: SaveFolder '" + imageArg +
                       "' must not be in a subfolder of ImageFolder '" + imageArg + "'\n"},
        {root + "/images/sub/new/", "Invalid SaveFolder: SaveFolder '" + root +
                                        "/images/sub/new/' must not be in a subfolder of "
                                        "ImageFolder '" +
                                        imageArg + "'\n"},
        {root + "/out", "Invalid SaveFolder: SaveFolder '" + root + "/out' must end with '/'\n"},
    };
    const auto before = filesBelow(tree.root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveFolder);
        const ProgramResult result = runProgram({imageArg, c.saveFolder, "50%"});
        EXPECT_EQ(result.out, report(c.message));
        EXPECT_EQ(result.exitStatus, 1);
    }
    EXPECT_EQ(filesBelow(tree.root()), before);
    // filesBelow leaves folders out, so a created but empty save folder needs this check of its
    // own.
    EXPECT_FALSE(fs::exists(tree.root() / "out"));
}

TEST_F(ResizeMode, CreatesAMissingSaveFolderWithItsParents) {
    const fs::path save = tree.root() / "a" / "b" / "c";
    // The relative form starts from the image folder, where this run is started, so ../a/b/c/
    // names the same folder as the absolute form.
    for (const std::string& saveArg : {save.string() + "/", std::string("../a/b/c/")}) {
        SCOPED_TRACE(saveArg);
        // Without this the second pass would find the folders made by the first.
        fs::remove_all(tree.root() / "a");
        const ProgramResult result = runProgram({imageArg, saveArg, "10%"}, images.string());
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        EXPECT_EQ(readImageInfo(save / "sub" / "deep" / "d.tif").width, 10);
    }
}

TEST_F(ResizeMode, ASiblingWithTheSamePrefixAndTheParentAreAccepted) {
    // Shares the leading text "images" with the image folder but does not lie in it, so a plain
    // prefix comparison would wrongly refuse it.
    const fs::path sibling = tree.root() / "images-small";
    ProgramResult result = runProgram({imageArg, sibling.string() + "/", "10%"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(readImageInfo(sibling / "a.jpg").width, 64);

    // The parent as save folder mirrors images/ beside itself: a.jpg lands in the parent.
    result = runProgram({imageArg, tree.root().string() + "/", "10%"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(readImageInfo(tree.root() / "a.jpg").width, 64);
    EXPECT_EQ(readImageInfo(tree.root() / "sub" / "deep" / "e.bmp").width, 4);
}

TEST_F(ResizeMode, NeverWritesIntoTheImageTree) {
    // With the parent as save folder, images/images/ mirrors onto images/ itself.
    writeTestImage(images / "images" / "a.jpg", 50, 50);
    // The nested a.jpg would overwrite the source images/a.jpg, while new.png would add a file
    // that is not there yet; both must be refused.
    writeTestImage(images / "images" / "new.png", 50, 50);
    const auto before = filesBelow(images);
    const ProgramResult result = runProgram({imageArg, tree.root().string() + "/", "50%"});
    EXPECT_EQ(filesBelow(images), before);
    const std::string i = images.string();
    // The next image's parameter line directly after the source size shows that no
    // ResizedImageSize line came between.
    EXPECT_NE(result.out.find("SourceImageSize: width=50 height=50  " + i +
                              "/images/a.jpg\n"
                              "percentage = [50]\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("ResizedImageSize: width=25 height=25"), std::string::npos);
    const std::string inImageTree =
        ": the copy would land in the image tree: the save folder leads into the image folder, "
        "whose files are never written\n";
    // Refused copies count as failed images: 2 of 7, the fixture's five and the two added here.
    EXPECT_EQ(result.err, "TavroImageResizer: " + i + "/images/a.jpg" + inImageTree +
                              "TavroImageResizer: " + i + "/images/new.png" + inImageTree +
                              "TavroImageResizer: 2 of 7 images failed\n");
    EXPECT_EQ(result.exitStatus, 3);
}

TEST_F(ResizeMode, ReplacesAnExistingCopyWhole) {
    const fs::path save = tree.root() / "out";
    // A million bytes, far more than the new copy needs: writing over them without cutting the
    // file would leave its size at 1000000, and the last check would fail.
    tree.write("out/a.jpg", std::string(1000000, 'x'));
    const ProgramResult result = runProgram({imageArg, save.string() + "/", "50%"});
    EXPECT_EQ(result.exitStatus, 0);
    const ImageInfo info = readImageInfo(save / "a.jpg");
    EXPECT_EQ(info.format, "JPEG");
    EXPECT_EQ(info.width, 320);
    EXPECT_LT(fs::file_size(save / "a.jpg"), 1000000u);
}

TEST_F(ResizeMode, CopiesKeepExactlyTheirNames) {
    const fs::path named = tree.makeFolder("named");
    // UTF-8, bytes that are not valid UTF-8, brackets and a space: each name must come back byte
    // for byte, so a conversion between character sets or a reading as a pattern would show.
    const std::string names[] = {"M\xC3\xBCll.png", "raw\xFF\xFE.jpg", "photo[1].jpg",
                                 "sp ace.gif"};
    for (const std::string& name : names) {
        writeTestImage(named / name, 20, 20);
    }
    const fs::path save = tree.root() / "named-out";
    const ProgramResult result = runProgram({named.string() + "/", save.string() + "/", "50%"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readImageInfo(save / name).width, 10);
    }
    // No fifth file, such as one under an altered name, may stand beside the four.
    EXPECT_EQ(filesBelow(save).size(), 4u);
}
