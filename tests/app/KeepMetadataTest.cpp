// End-to-end: --keep-metadata and --keep-location over a photo in each format, its copies
// read back with libvips (and with ImageMagick's identify, where installed, for JPEG).
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace {

// What a copy holds: libvips' parsed EXIF fields by name, and its metadata blocks.
struct Written {
    // Sizes are as stored, before any orientation is applied. They stay 0 when libvips cannot open
    // the file, so a missing copy fails the size checks.
    int width = 0;
    int height = 0;
    std::map<std::string, std::string> exif; // "exif-ifd0-Make" -> "TavroCam (TavroCam, ...)"
    // Raw block bytes, empty when the file has no such block.
    std::string xmp;
    std::string iptc;
    bool thumbnail = false;
};

// Reads every field libvips attaches to the image and sorts it by name into EXIF, XMP, IPTC or the
// thumbnail flag. A file that does not open gives a default Written, with libvips' error buffer
// cleared so that the message does not linger.
Written readBack(const fs::path& path) {
    Written written;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (image == nullptr) {
        vips_error_clear();
        return written;
    }
    written.width = image->Xsize;
    written.height = image->Ysize;
    gchar** fields = vips_image_get_fields(image);
    for (gchar** field = fields; *field != nullptr; ++field) {
        const std::string name = *field;
        const void* data = nullptr;
        std::size_t size = 0;
        char* text = nullptr;
        // The text is allocated for the caller, who frees it with g_free. The blob below belongs
        // to the image, so it has to be copied before the image is released.
        if (name.rfind("exif-ifd", 0) == 0 && vips_image_get_as_string(image, *field, &text) == 0) {
            written.exif[name] = text;
            g_free(text);
        } else if ((name == VIPS_META_XMP_NAME || name == VIPS_META_IPTC_NAME) &&
                   vips_image_get_blob(image, *field, &data, &size) == 0) {
            (name == VIPS_META_XMP_NAME ? written.xmp : written.iptc)
                .assign(static_cast<const char*>(data), size);
        }
        written.thumbnail = written.thumbnail || name == "jpeg-thumbnail-data";
    }
    g_strfreev(fields);
    g_object_unref(image);
    return written;
}

// False when the field is missing. Only the start is compared because libvips follows the value
// with a description in brackets. A number is therefore passed with a trailing space: "6 " matches
// "6 (...)" but not "64 (...)".
bool startsWith(const std::map<std::string, std::string>& exif, const std::string& name,
                const std::string& value) {
    const auto found = exif.find(name);
    return found != exif.end() && found->second.rfind(value, 0) == 0;
}

// Tells whether a whole group of tags is there, such as any field of "exif-ifd3-", without naming
// one.
bool hasPrefix(const std::map<std::string, std::string>& exif, const std::string& prefix) {
    for (const auto& [name, value] : exif) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Gives an empty string when the pipe cannot be opened; identify's own error output is dropped.
std::string identifyVerbose(const fs::path& path) {
    std::string out;
    FILE* pipe = popen(("identify -verbose '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

bool identifyInstalled() {
    // The shell returns a non-zero status when it cannot find the command, so 0 means that
    // identify ran.
    return std::system("identify -version > /dev/null 2>&1") == 0;
}

class KeepMetadata : public ::testing::Test {
protected:
    // Runs before each test on a fresh tree, so no test sees another's copies.
    void SetUp() override {
        // A photo stored 64 x 48 and shown turned a quarter (orientation 6), with an EXIF
        // thumbnail in the JPEG.
        writeTestImage(tree.root() / "thumb.jpg", 8, 6);
        TestMetadata jpeg = photoMetadata(true);
        // The thumbnail picture lies beside images/, not in it, so it is not resized as a source
        // itself.
        jpeg.thumbnail = readFile(tree.root() / "thumb.jpg");
        writeTestImage(tree.root() / "images" / "photo.jpg", 64, 48, false, 6, jpeg);
        writeTestImage(tree.root() / "images" / "photo.tif", 64, 48, false, 6,
                       photoMetadata(false));
        writeTestImage(tree.root() / "images" / "photo.png", 64, 48, false, 6,
                       photoMetadata(false));
        for (const char* name : {"photo.gif", "photo.bmp"}) {
            writeTestImage(tree.root() / "images" / name, 64, 48, false, 0, photoMetadata(true));
        }
        // Proves that the JPEG source holds the camera, GPS tags, a thumbnail and the IPTC place.
        // Without this, a later check that something is gone from a copy could pass because it was
        // never written.
        const Written source = readBack(tree.root() / "images" / "photo.jpg");
        ASSERT_TRUE(startsWith(source.exif, "exif-ifd0-Make", "TavroCam"));
        ASSERT_TRUE(hasPrefix(source.exif, "exif-ifd3-"));
        ASSERT_TRUE(source.thumbnail);
        ASSERT_NE(source.iptc.find("Lutetia"), std::string::npos);
    }

    // Puts the options before the three operands: the images folder, the save folder and the size.
    // The vector is taken by value because it is extended here.
    ProgramResult resize(std::vector<std::string> options, const std::string& save,
                         const std::string& param) {
        options.insert(options.end(),
                       {tree.folder() + "images/", tree.folder() + save + "/", param});
        return runProgram(options);
    }

    TemporaryTree tree;
};

// One expected copy. The flags say which blocks must be present; a false one means that the
// block's test text must be absent.
struct CopyCase {
    const char* name;
    bool exif, xmp, iptc; // kept blocks
    int width, height;    // as stored
    int orientation;      // EXIF's, 0 where EXIF is not kept
};

TEST_F(KeepMetadata, EachFormatKeepsWhatItCarriesWithTheCopysSizeAndOrientation) {
    // Displayed 48 x 64; at 50% 24 x 32, stored as the source is in JPEG and TIFF. The GIF
    // and BMP sources carry no orientation.
    const CopyCase kCopies[] = {
        {"photo.jpg", true, true, true, 32, 24, 6},
        {"photo.tif", false, true, false, 32, 24, 0},
        {"photo.png", true, true, false, 24, 32, 1},
        {"photo.gif", false, false, false, 32, 24, 0},
        {"photo.bmp", false, false, false, 32, 24, 0},
    };
    // Each pass saves to its own folder. Below, location is also the expected result: comparing it
    // with "was it found" demands the place in one pass and forbids it in the other.
    for (const bool location : {false, true}) {
        const std::string save = location ? "located" : "kept";
        std::vector<std::string> options = {"--keep-metadata"};
        if (location) {
            options.push_back("--keep-location");
        }
        const ProgramResult result = resize(options, save, "50%");
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // Formats that cannot carry a block drop it without a warning.
        EXPECT_EQ(result.err, "");
        for (const CopyCase& c : kCopies) {
            SCOPED_TRACE(save + "/" + c.name);
            const Written copy = readBack(tree.root() / save / c.name);
            EXPECT_EQ(copy.width, c.width);
            EXPECT_EQ(copy.height, c.height);
            EXPECT_EQ(startsWith(copy.exif, "exif-ifd0-Make", "TavroCam"), c.exif);
            // The tag details are checked only where EXIF is kept; for the others the missing
            // camera tag is the whole test.
            if (c.exif) {
                EXPECT_TRUE(startsWith(copy.exif, "exif-ifd0-Copyright", "A. Photographer"));
                EXPECT_TRUE(startsWith(copy.exif, "exif-ifd2-DateTimeOriginal", "2024:05:06"));
                // The size tags must describe the copy, not the 64 x 48 source: 32 in the JPEG, 24
                // in the PNG, which is stored upright and so has orientation 1.
                EXPECT_TRUE(startsWith(copy.exif, "exif-ifd2-PixelXDimension",
                                       std::to_string(c.width) + " "));
                EXPECT_TRUE(startsWith(copy.exif, "exif-ifd2-PixelYDimension",
                                       std::to_string(c.height) + " "));
                EXPECT_TRUE(startsWith(copy.exif, "exif-ifd0-Orientation",
                                       std::to_string(c.orientation) + " "));
                EXPECT_EQ(hasPrefix(copy.exif, "exif-ifd3-GPSLatitude"), location);
                // Directory 1 describes the embedded thumbnail. Both its tags and its data must be
                // gone, even though the JPEG source had them.
                EXPECT_FALSE(hasPrefix(copy.exif, "exif-ifd1-"));
                EXPECT_FALSE(copy.thumbnail);
            }
            EXPECT_EQ(copy.xmp.find("A. Photographer") != std::string::npos, c.xmp);
            if (c.xmp) {
                // The XMP block stays in both passes, with the place name and the coordinates
                // taken out of it unless --keep-location is given.
                EXPECT_EQ(copy.xmp.find("Lutetia") != std::string::npos, location) << copy.xmp;
                EXPECT_EQ(copy.xmp.find("exif:GPSLatitude") != std::string::npos, location);
                // The width appears in the XMP once as an attribute and once as an element, and
                // both forms must hold the new value.
                EXPECT_NE(copy.xmp.find("exif:PixelXDimension='" + std::to_string(c.width) + "'"),
                          std::string::npos);
                EXPECT_NE(copy.xmp.find("<tiff:ImageWidth>" + std::to_string(c.width) + "<"),
                          std::string::npos);
            }
            EXPECT_EQ(copy.iptc.find("A. Photographer") != std::string::npos, c.iptc);
            if (c.iptc) {
                EXPECT_EQ(copy.iptc.find("\x1c\x02\x5a") != std::string::npos, location);
            }
        }
        // A second reader, independent of libvips, confirms the JPEG. Where it is not installed
        // the test prints a note and does not fail.
        if (identifyInstalled()) {
            const std::string verbose = identifyVerbose(tree.root() / save / "photo.jpg");
            EXPECT_NE(verbose.find("exif:Make: TavroCam"), std::string::npos);
            EXPECT_EQ(verbose.find("exif:GPSLatitude") != std::string::npos, location);
            EXPECT_NE(verbose.find("Copyright String[2,116]: A. Photographer"), std::string::npos);
        } else {
            std::cout << "ImageMagick's identify is not installed: copies read by libvips only\n";
        }
    }
}

// Copies in the formats written through libvips' savers or libheif keep what those write:
// EXIF and XMP in WebP and AVIF; libvips' JPEG XL saver writes neither. libvips' HEIF
// loader, which reads the AVIF copy back, takes the orientation out of what it gives.
TEST_F(KeepMetadata, WebpAndAvifCopiesKeepExifAndXmpWithoutTheLocation) {
    // This folder holds the JPEG alone. The sources in images/ share the stem "photo", so a copy
    // named photo.webp would not show which of them it came from.
    fs::create_directory(tree.root() / "one");
    fs::copy_file(tree.root() / "images" / "photo.jpg", tree.root() / "one" / "photo.jpg");
    const struct {
        const char* format;
        const char* name;
        bool kept;
    } kFormats[] = {
        {"webp", "photo.webp", true}, {"avif", "photo.avif", true}, {"jxl", "photo.jxl", false}};
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.format);
        const std::string save = std::string("as-") + f.format;
        // Calls runProgram directly because the fixture's resize always reads from images/.
        const ProgramResult result =
            runProgram({"--keep-metadata", "--format", f.format, tree.folder() + "one/",
                        tree.folder() + save + "/", "50%"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Written copy = readBack(tree.root() / save / f.name);
        // The 64 x 48 source is shown as 48 x 64, and half of that is 24 x 32: these copies are
        // stored upright.
        EXPECT_EQ(copy.width, 24);
        EXPECT_EQ(copy.height, 32);
        EXPECT_EQ(startsWith(copy.exif, "exif-ifd0-Make", "TavroCam"), f.kept);
        EXPECT_EQ(copy.xmp.find("A. Photographer") != std::string::npos, f.kept);
        // --keep-location is not given, so GPS tags and the place name must be gone also where the
        // rest is kept.
        EXPECT_FALSE(hasPrefix(copy.exif, "exif-ifd3-"));
        EXPECT_EQ(copy.xmp.find("Lutetia"), std::string::npos);
        if (f.kept) {
            EXPECT_TRUE(startsWith(copy.exif, "exif-ifd2-PixelXDimension", "24 "));
        }
        // Upright pixels need orientation 1; a 6 carried over would make a viewer turn the picture
        // a second time.
        if (std::string(f.format) == "webp") {
            EXPECT_TRUE(startsWith(copy.exif, "exif-ifd0-Orientation", "1 "));
        }
    }
}

// A JPEG copy at the source's own size goes from decoder to encoder; it keeps the same.
TEST_F(KeepMetadata, AJpegCopiedAtItsOwnSizeKeepsItToo) {
    // At 100% no pixels are scaled, yet the metadata must still be edited: location and thumbnail
    // removed, all else kept.
    const ProgramResult result = resize({"--keep-metadata"}, "same", "100%");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Written copy = readBack(tree.root() / "same" / "photo.jpg");
    EXPECT_TRUE(startsWith(copy.exif, "exif-ifd0-Make", "TavroCam"));
    // The stored layout is the source's, so the width stays 64 and the orientation stays 6.
    EXPECT_TRUE(startsWith(copy.exif, "exif-ifd2-PixelXDimension", "64 "));
    EXPECT_TRUE(startsWith(copy.exif, "exif-ifd0-Orientation", "6 "));
    EXPECT_FALSE(hasPrefix(copy.exif, "exif-ifd3-"));
    EXPECT_FALSE(copy.thumbnail);
    EXPECT_EQ(copy.xmp.find("Lutetia"), std::string::npos);
    EXPECT_NE(copy.xmp.find("A. Photographer"), std::string::npos);
    // The IPTC block itself survives; only the place is taken out of it.
    EXPECT_NE(copy.iptc.find("A. Photographer"), std::string::npos);
    EXPECT_EQ(copy.iptc.find("Lutetia"), std::string::npos);
}

// Builds one JPEG segment: 0xff, the marker, a two-byte length with the high byte first, then the
// payload. The length counts its own two bytes but not the marker, so a payload of 60037 bytes is
// written as 60039, the bytes 0xea 0x87. A payload may hold at most 65533 bytes.
std::string segment(unsigned char marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xff)} +
           payload;
}

// Blocks that cannot be read are left out; the copy is still made, and says nothing of them.
TEST_F(KeepMetadata, DamagedBlocksAreLeftOutAndTheCopyMade) {
    writeTestImage(tree.root() / "plain.jpg", 40, 30);
    // A JPEG must begin with its two-byte start marker, so the damaged segments go between those
    // bytes and the rest of the file. The picture data is untouched and still decodes.
    const std::string plain = readFile(tree.root() / "plain.jpg");
    // EXIF claiming 65535 entries, XMP with an open quote filling its segment, an IPTC
    // resource claiming 4 GiB.
    const std::string damaged =
        plain.substr(0, 2) +
        segment(0xe1, std::string("Exif\0\0II*\0\x08\0\0\0\xff\xff", 16) + std::string(20, '\0')) +
        segment(0xe1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x a=\"1>" +
                          std::string(60000, 'y')) +
        segment(0xed, std::string("Photoshop 3.0\0"
                                  "8BIM\x04\x04\0\0\xff\xff\xff\xff",
                                  26) +
                          "\x1c\x02\x5a\x00\x05Paris") +
        plain.substr(2);
    // Removes the fixture's photos so that the damaged file is the only source of the run.
    fs::remove_all(tree.root() / "images");
    tree.write("images/damaged.jpg", damaged);
    // --keep-location is given too, so a missing block cannot be put down to the removal of the
    // location.
    const ProgramResult result = resize({"--keep-metadata", "--keep-location"}, "kept", "50%");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Written copy = readBack(tree.root() / "kept" / "damaged.jpg");
    // Half of 40, which shows that the picture was read and resized despite the damaged blocks.
    EXPECT_EQ(copy.width, 20);
    EXPECT_FALSE(hasPrefix(copy.exif, "exif-ifd3-"));
    EXPECT_EQ(copy.xmp, "");
    EXPECT_EQ(copy.iptc, "");
}

// Without the option no copy carries the camera, the XMP or the IPTC.
TEST_F(KeepMetadata, WithoutTheOptionNothingIsKept) {
    ASSERT_EQ(resize({}, "plain", "50%").exitStatus, 0);
    // GIF and BMP are left out, as their copies keep nothing even with the option.
    for (const char* name : {"photo.jpg", "photo.tif", "photo.png"}) {
        SCOPED_TRACE(name);
        const Written copy = readBack(tree.root() / "plain" / name);
        // Only the camera tag is tested here, not the absence of all EXIF, whereas XMP and IPTC
        // must be empty.
        EXPECT_FALSE(hasPrefix(copy.exif, "exif-ifd0-Make"));
        EXPECT_EQ(copy.xmp, "");
        EXPECT_EQ(copy.iptc, "");
    }
}

} // namespace
