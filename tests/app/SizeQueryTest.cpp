// End-to-end: the size query over small trees, standard output compared byte for byte.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Builds the line expected for one readable image. The path goes in exactly as the caller spells
// it, so absolute, relative and non-ASCII spellings can all be checked; the two spaces before
// "width" are part of the compared bytes.
std::string imageLine(const std::string& path, int width, int height) {
    return "ImageFile: '" + path + "'  width = " + std::to_string(width) +
           " height = " + std::to_string(height) + ".\n";
}

} // namespace

TEST(SizeQuery, WalksANestedTreeDepthFirstInNameOrder) {
    TemporaryTree tree;
    const auto root = tree.makeFolder("images");
    writeTestImage(root / "b.png", 40, 30);
    writeTestImage(root / "A.jpg", 20, 10);
    writeTestImage(root / "c.GIF", 16, 8);
    // A folder whose name ends like an image: it must be walked as a folder and not be counted as
    // an image.
    writeTestImage(root / "pics.jpg" / "g.png", 5, 4);
    writeTestImage(root / "sub" / "d.tif", 10, 12);
    writeTestImage(root / "sub" / "deep" / "e.bmp", 8, 6);
    writeTestImage(root / "sub" / "deep" / "f.JPEG", 30, 20);
    // A readable image, but not of a known ending.
    writeTestImage(root / "icon.png", 16, 16);
    // Were this ending accepted, the totals below would become 8 files and 2 of 10 images.
    std::filesystem::rename(root / "icon.png", root / "icon.ico");
    tree.write("images/notes.txt", "notes");
    // The ending alone makes a file a candidate: this one and empty.png join the seven readable
    // images to give the 9 in the error summary, while notes.txt and noext count nowhere.
    tree.write("images/fake.jpg", "text named like an image");
    tree.write("images/noext", "no dot");
    tree.write("images/empty.png", "");

    const std::string r = root.string();
    const ProgramResult result = runProgram({r + "/"});
    // Each folder's heading comes before its images, and a subfolder's block follows its parent's
    // files. The heading has no doubled slash although the argument ends in one; the closing line
    // keeps the argument as given.
    EXPECT_EQ(result.out, "SourceFileNames=" + r + "/*.*\n" + imageLine(r + "/A.jpg", 20, 10) +
                              imageLine(r + "/b.png", 40, 30) + imageLine(r + "/c.GIF", 16, 8) +
                              "SourceFileNames=" + r + "/pics.jpg/*.*\n" +
                              imageLine(r + "/pics.jpg/g.png", 5, 4) + "SourceFileNames=" + r +
                              "/sub/*.*\n" + imageLine(r + "/sub/d.tif", 10, 12) +
                              "SourceFileNames=" + r + "/sub/deep/*.*\n" +
                              imageLine(r + "/sub/deep/e.bmp", 8, 6) +
                              imageLine(r + "/sub/deep/f.JPEG", 30, 20) +
                              "OK. Got imageSize 7 files in the folder '" + r + "/'.\n");
    EXPECT_EQ(result.err,
              "TavroImageResizer: " + r + "/empty.png: not an image: the file is empty\n" +
                  "TavroImageResizer: " + r +
                  "/fake.jpg: not an image: its content is no JPEG, PNG, GIF, TIFF or BMP\n" +
                  "TavroImageResizer: 2 of 9 images failed\n");
    // Unreadable images leave a size query's status at 0, whereas the resize runs in
    // WorkerProcessTest.cpp expect 3 when files fail.
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(SizeQuery, AFolderWithoutImagesSaysSo) {
    TemporaryTree tree;
    tree.makeFolder("empty");
    tree.write("texts/readme.txt", "x");
    for (const std::string name : {"empty", "texts"}) {
        SCOPED_TRACE(name);
        const std::string folder = (tree.root() / name).string() + "/";
        const ProgramResult result = runProgram({folder});
        // The heading is printed even when nothing is found, both for a folder with no entries and
        // for one holding only other files.
        EXPECT_EQ(result.out, "SourceFileNames=" + (tree.root() / name).string() +
                                  "/*.*\nNot found image files in the folder '" + folder + "'.\n");
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST(SizeQuery, PrintsARelativeFolderAsTyped) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "images" / "a.png", 3, 2);
    tree.makeFolder("work");
    // "work" lies beside "images", so from there ".././images/" leads to the image folder.
    const ProgramResult result = runProgram({".././images/"}, (tree.root() / "work").string());
    EXPECT_EQ(result.out, "SourceFileNames=.././images/*.*\n" +
                              imageLine(".././images/a.png", 3, 2) +
                              "OK. Got imageSize 1 files in the folder '.././images/'.\n");
}

TEST(SizeQuery, NonAsciiNamesUnderTheLocale) {
    TemporaryTree tree;
    const auto root = tree.makeFolder("Fotos");
    // A hex escape runs on through every hex digit after it; "l" and "." end these two, but a
    // letter from a to f there would be absorbed.
    writeTestImage(root / "M\xC3\xBCll.png", 3, 2);
    writeTestImage(root / "raw\xFF.png", 4, 2); // not UTF-8: written back as the same byte
    const std::string r = root.string();
    ProgramRun run;
    run.arguments = {r + "/"};
    run.environment = {"LC_ALL=C.UTF-8"};
    EXPECT_EQ(run.run().out, "SourceFileNames=" + r + "/*.*\n" +
                                 imageLine(r + "/M\xC3\xBCll.png", 3, 2) +
                                 imageLine(r + "/raw\xFF.png", 4, 2) +
                                 "OK. Got imageSize 2 files in the folder '" + r + "/'.\n");
    run.environment = {"LC_ALL=C"};
    // Under the C locale the two bytes C3 BC come out as one "?", while the lone FF is still
    // written unchanged.
    EXPECT_EQ(run.run().out, "SourceFileNames=" + r + "/*.*\n" + imageLine(r + "/M?ll.png", 3, 2) +
                                 imageLine(r + "/raw\xFF.png", 4, 2) +
                                 "OK. Got imageSize 2 files in the folder '" + r + "/'.\n");
}
