// End-to-end: --all-formats. Without it the endings .webp .avif .heic .heif .jxl are passed
// over and their content under another ending is not read, exactly as if those files were
// not there; with it both modes read them by their content, each copy is written in its
// own format (or in --format's), a HEIF picture's own rotation is part of its size, and a
// damaged file of each format is named with its reason.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sources of the added formats, each 40 x 30; the ending's letters in any case.
const char* const kAddedSources[] = {"b.webp", "c.AVIF", "d.heic", "e.Heif", "f.jxl"};

// Creates each image under its lower-case name and renames it where the table has capitals, so
// writeTestImage is handed lower-case endings: "c.AVIF" is written as "c.avif" and then renamed.
// The folder afterwards holds the names exactly as the table spells them.
void writeAddedSources(const fs::path& folder) {
    for (const char* name : kAddedSources) {
        std::string lower = name;
        for (char& c : lower) {
            // std::tolower takes an int that must be EOF or fit an unsigned char; a negative char
            // passed straight in would be undefined behaviour.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        writeTestImage(folder / lower, 40, 30);
        if (lower != name) {
            fs::rename(folder / lower, folder / name);
        }
    }
}

// The size query's whole line for one image. The tests compare output byte for byte, so the two
// spaces before "width" and the closing full stop count.
std::string sizeLine(const std::string& path, int width, int height) {
    return "ImageFile: '" + path + "'  width = " + std::to_string(width) +
           " height = " + std::to_string(height) + ".\n";
}

// The three lines a resize prints for one image. The percentage is fixed at 50, so this fits runs
// with the parameter "50%" and no other.
std::string resizeLines(const std::string& source, const std::string& copy, int width, int height,
                        int copyWidth, int copyHeight) {
    return "percentage = [50]\nSourceImageSize: width=" + std::to_string(width) +
           " height=" + std::to_string(height) + "  " + source +
           "\nResizedImageSize: width=" + std::to_string(copyWidth) +
           " height=" + std::to_string(copyHeight) + "  " + copy + "\n";
}

} // namespace

// Runs both modes twice, before and after the added files join the folder, and requires the same
// output, errors and status. The first pair of runs is thus the expected result of the second.
TEST(AllFormats, WithoutTheOptionTheirFilesArePassedOverAsBefore) {
    TemporaryTree tree;
    const fs::path images = tree.root() / "images";
    writeTestImage(images / "a.jpg", 40, 30);
    // WebP content under a read ending is no image the program reads.
    writeTestImage(tree.root() / "webp.webp", 40, 30);
    // The WebP original stays in the tree's root, outside the image folder, so the runs meet its
    // bytes only as g.jpg.
    fs::copy_file(tree.root() / "webp.webp", images / "g.jpg");
    const std::string i = images.string() + "/";
    // Gives the size query's result first and the resize's second; the loop below relies on that
    // order for its trace. Each call resizes into its own save folder, so what the second call
    // wrote can be checked apart from the first.
    const auto runs = [&](const std::string& save) {
        return std::vector<ProgramResult>{
            runProgram({i}), runProgram({i, tree.root().string() + "/" + save + "/", "50%"})};
    };
    // Must finish before the added sources are written, or there would be no result without them
    // to compare with.
    const std::vector<ProgramResult> before = runs("before");
    writeAddedSources(images);
    const std::vector<ProgramResult> after = runs("after");
    for (std::size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE(k == 0 ? "size query" : "resize");
        std::string out = before[k].out;
        // The resize output names its save folder, the one expected difference. "/before/" is 8
        // characters long, and its replacement does not contain it, so the search comes to an end.
        for (std::size_t at; (at = out.find("/before/")) != std::string::npos;) {
            out.replace(at, 8, "/after/");
        }
        EXPECT_EQ(after[k].out, out);
        // Compared without replacing the folder's name: the expected messages name sources, not
        // places in the save tree.
        EXPECT_EQ(after[k].err, before[k].err);
        EXPECT_EQ(after[k].exitStatus, before[k].exitStatus);
    }
    // The count is 2, a.jpg and g.jpg: the five added files are left out of the total as well as
    // out of the messages.
    EXPECT_EQ(after[0].err,
              "TavroImageResizer: " + i +
                  "g.jpg: a WebP image, a form this program does not read (it reads JPEG, PNG, "
                  "GIF, TIFF and BMP)\nTavroImageResizer: 1 of 2 images failed\n");
    // g.jpg failed, so a.jpg has the one copy, and nothing was made for the five added files.
    EXPECT_EQ(entriesBelow(tree.root() / "after"), (std::set<std::string>{"a.jpg"}));
}

TEST(AllFormats, BothModesReadThemAndEachCopyKeepsItsFormat) {
    TemporaryTree tree;
    const fs::path images = tree.root() / "images";
    writeTestImage(images / "a.jpg", 40, 30);
    writeAddedSources(images);
    // The content decides how a file is read, the ending how its copy is written.
    fs::copy_file(images / "b.webp", images / "webp-content.jpg");
    // The reverse mismatch: JPEG bytes under .webp must be read as JPEG and copied as WebP.
    fs::copy_file(images / "a.jpg", images / "jpeg-content.webp");
    const std::string i = images.string() + "/";
    const std::string s = tree.root().string() + "/save/";

    // The rows stand in the order in which the program lists the files, since the expected output
    // is joined from them one after another. A new row must go in its place by name, and the file
    // counts below must grow with it.
    const struct {
        const char* name;
        const char* copyFormat; // as read back from the copy's first bytes
    } cases[] = {
        {"a.jpg", "JPEG"},
        {"b.webp", "WEBP"},
        {"c.AVIF", "AVIF"},
        {"d.heic", "HEIF"},
        {"e.Heif", "HEIF"},
        {"f.jxl", "JXL"},
        {"jpeg-content.webp", "WEBP"},
        {"webp-content.jpg", "JPEG"},
    };
    std::string listed = "SourceFileNames=" + i + "*.*\n";
    std::string resized = listed;
    for (const auto& c : cases) {
        listed += sizeLine(i + c.name, 40, 30);
        // Half of 40 x 30 is 20 x 15, without rounding.
        resized += resizeLines(i + c.name, s + c.name, 40, 30, 20, 15);
    }
    const ProgramResult query = runProgram({"--all-formats", i});
    // The 8 files are a.jpg, the five added sources and the two whose ending and content differ.
    EXPECT_EQ(query.out, listed + "OK. Got imageSize 8 files in the folder '" + i + "'.\n");
    EXPECT_EQ(query.err, "");
    EXPECT_EQ(query.exitStatus, 0);

    const ProgramResult resize = runProgram({"--all-formats", i, s, "50%"});
    EXPECT_EQ(resize.out, resized + "OK. Resized 8 files in the folder '" + i +
                              "' with param '50%' and saved them to the folder '" + s + "'\n");
    EXPECT_EQ(resize.err, "");
    EXPECT_EQ(resize.exitStatus, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads the copy itself, so a wrong format or size shows even when the printed report is
        // right.
        const ImageInfo info = readImageInfo(fs::path(s) / c.name);
        EXPECT_EQ(info.format, c.copyFormat);
        EXPECT_EQ(info.width, 20);
        EXPECT_EQ(info.height, 15);
    }
}

// A HEIF file's rotation property turns the picture itself: the size query, the parameter
// and the copy all see it turned, as it displays.
TEST(AllFormats, AHeifPictureIsSizedAsItsRotationShowsIt) {
    // The sides differ, 40 x 16, so a turned picture can be told from an unturned one. The plain
    // files stay outside the image folder and are not part of the runs.
    TemporaryTree tree;
    writeTestImage(tree.root() / "plain.heic", 40, 16);
    writeTestImage(tree.root() / "plain.avif", 40, 16);
    tree.write("images/turned.heic", heifTurned(readFile(tree.root() / "plain.heic"), 1));
    tree.write("images/turned.avif", heifTurned(readFile(tree.root() / "plain.avif"), 3));
    const std::string i = tree.root().string() + "/images/";
    const std::string s = tree.root().string() + "/save/";

    const ProgramResult query = runProgram({"--all-formats", i});
    EXPECT_EQ(query.out, "SourceFileNames=" + i + "*.*\n" + sizeLine(i + "turned.avif", 16, 40) +
                             sizeLine(i + "turned.heic", 16, 40) +
                             "OK. Got imageSize 2 files in the folder '" + i + "'.\n");
    // The height 20 is half of the turned height 40, so the width goes from 16 to 8. With the
    // rotation ignored, 40 x 16 at height 20 would come out 50 wide.
    const ProgramResult resize = runProgram({"--all-formats", i, s, "*,20"});
    EXPECT_EQ(resize.exitStatus, 0) << resize.err;
    for (const char* name : {"turned.avif", "turned.heic"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(resize.out.find("SourceImageSize: width=16 height=40  " + i + name),
                  std::string::npos);
        const ImageInfo info = readImageInfo(fs::path(s) / name);
        EXPECT_EQ(info.width, 8);
        EXPECT_EQ(info.height, 20);
    }
}

TEST(AllFormats, ADamagedFileOfEachIsNamedWithItsReason) {
    TemporaryTree tree;
    for (const char* name : {"w.webp", "h.heic", "a.avif", "j.jxl"}) {
        writeTestImage(tree.root() / name, 64, 48);
    }
    const std::string webp = readFile(tree.root() / "w.webp");
    const std::string heic = readFile(tree.root() / "h.heic");
    const std::string avif = readFile(tree.root() / "a.avif");
    const std::string jxl = readFile(tree.root() / "j.jxl");
    // A RIFF file starts with four letters and a four-byte length that counts what follows them.
    // Of the 30 bytes kept, 30 - 8 = 22 follow, while the length still says the full size less 8.
    tree.write("images/cut.webp", webp.substr(0, 30));
    // Takes 40 bytes off the end, which belong to the mdat box, so the file holds 40 fewer than
    // that box declares.
    tree.write("images/cut.heic", heic.substr(0, heic.size() - 40));
    // 20 bytes end inside the first box, ftyp, before its declared length is reached.
    tree.write("images/cut.avif", avif.substr(0, 20));
    // A JPEG XL codestream gives its size from its first bytes; its pixels are missing.
    tree.write("images/cut.jxl", jxl.substr(0, jxl.size() / 2));
    const std::string i = tree.root().string() + "/images/";
    const std::string s = tree.root().string() + "/save/";

    const std::string webpReason = "damaged: its RIFF form declares " +
                                   std::to_string(webp.size() - 8) +
                                   " bytes where the file holds 22 more";
    // A box's length stands in the four bytes before its type, so the position is moved back by 4
    // to where the box starts.
    const std::size_t mdat = heic.rfind("mdat") - 4;
    std::uint32_t mdatLength = 0;
    // Joins the length's bytes with the highest first: 00 00 01 2C gives 300, and the reason would
    // then say 300 declared and 260 held. Without the cast a byte of 80 or more could be negative
    // and set all the higher bits.
    for (std::size_t k = 0; k < 4; ++k) {
        mdatLength = mdatLength << 8 | static_cast<unsigned char>(heic[mdat + k]);
    }
    const std::string heicReason = "damaged: its mdat box declares " + std::to_string(mdatLength) +
                                   " bytes where the file holds " +
                                   std::to_string(mdatLength - 40) + " more";
    // The last of the length's four bytes is enough while the box is shorter than 256 bytes. The
    // count of 20 includes the box's own header, unlike the RIFF count above.
    const std::string avifReason = "damaged: its ftyp box declares " +
                                   std::to_string(static_cast<unsigned char>(avif[3])) +
                                   " bytes where the file holds 20 more";

    const ProgramResult query = runProgram({"--all-formats", i});
    EXPECT_EQ(query.out, "SourceFileNames=" + i + "*.*\n" + sizeLine(i + "cut.jxl", 64, 48) +
                             "OK. Got imageSize 1 files in the folder '" + i + "'.\n");
    // The two lines both modes share. They are kept apart from cut.webp's because the resize also
    // reports cut.jxl, which comes between them by name.
    const std::string failed = "TavroImageResizer: " + i + "cut.avif: " + avifReason +
                               "\nTavroImageResizer: " + i + "cut.heic: " + heicReason + "\n";
    EXPECT_EQ(query.err, failed + "TavroImageResizer: " + i + "cut.webp: " + webpReason +
                             "\nTavroImageResizer: 3 of 4 images failed\n");
    // Failed files leave the size query's status at 0, while the resize below ends with 3.
    EXPECT_EQ(query.exitStatus, 0);

    const ProgramResult resize = runProgram({"--all-formats", i, s, "50%"});
    EXPECT_EQ(resize.exitStatus, 3);
    EXPECT_EQ(resize.err,
              failed + "TavroImageResizer: " + i +
                  "cut.jxl: damaged: error JxlDecoderProcessInput\nTavroImageResizer: " + i +
                  "cut.webp: " + webpReason + "\nTavroImageResizer: 4 of 4 images failed\n");
    // Even cut.jxl, whose size could be read, must leave no partial copy behind.
    EXPECT_TRUE(filesBelow(s).empty());
}

// With --format every copy, of the added formats' sources too, is written in that format
// under its ending.
TEST(AllFormats, WithFormatTheirCopiesTakeIt) {
    TemporaryTree tree;
    const fs::path images = tree.root() / "images";
    writeAddedSources(images);
    const std::string i = images.string() + "/";
    const std::string s = tree.root().string() + "/save/";
    const ProgramResult resize = runProgram({"--all-formats", "--format", "png", i, s, "50%"});
    EXPECT_EQ(resize.err, "");
    EXPECT_EQ(resize.exitStatus, 0);
    // The sources' stems b to f are all different, so no two copies share a name once the endings
    // become .png; c.AVIF, for one, gives c.png.
    for (const char* name : {"b.png", "c.png", "d.png", "e.png", "f.png"}) {
        SCOPED_TRACE(name);
        const ImageInfo info = readImageInfo(fs::path(s) / name);
        EXPECT_EQ(info.format, "PNG");
        EXPECT_EQ(info.width, 20);
        EXPECT_EQ(info.height, 15);
    }
}
