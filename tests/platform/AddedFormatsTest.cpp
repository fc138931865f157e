// WebP, HEIF (AVIF among them) and JPEG XL sources: told by their first bytes alone, read
// only while the engine is asked for every format, at the size they display, and refused
// with the damage in words where their containers declare more than the file holds.
#include "GdiplusFlat.h"
#include "ImageFormat.h"
#include "ImagingFixtures.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace imaging_test;
using Gdiplus::ImageFormat;

// Every format read for the life of the object, in this test program only.
struct AllFormatsRead {
    AllFormatsRead() { Gdiplus::GdipReadAllFormats(TRUE); }
    ~AllFormatsRead() { Gdiplus::GdipReadAllFormats(FALSE); }
    AllFormatsRead(const AllFormatsRead&) = delete;
    AllFormatsRead& operator=(const AllFormatsRead&) = delete;
};

std::string bytes(const char* text, std::size_t size) {
    return std::string(text, size);
}

struct HeadCase {
    const char* what;
    std::string head;
    std::optional<ImageFormat> format;
};

} // namespace

TEST(AddedFormats, AreToldByTheirFirstBytesAlone) {
    const HeadCase cases[] = {
        {"WebP", bytes("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::Webp},
        {"RIFF of another form", bytes("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        {"WEBP without RIFF", bytes("RIFX\x10\0\0\0WEBPVP8 ", 16), std::nullopt},
        {"AVIF",
         bytes("\0\0\0\x1C"
               "ftypavif\0\0\0\0",
               16),
         ImageFormat::Heif},
        {"AVIF sequence",
         bytes("\0\0\0\x1C"
               "ftypavis\0\0\0\0",
               16),
         ImageFormat::Heif},
        {"HEIC",
         bytes("\0\0\0\x18"
               "ftypheic\0\0\0\0",
               16),
         ImageFormat::Heif},
        {"HEIF image",
         bytes("\0\0\0\x18"
               "ftypmif1\0\0\0\0",
               16),
         ImageFormat::Heif},
        {"HEIF sequence",
         bytes("\0\0\0\x18"
               "ftypmsf1\0\0\0\0",
               16),
         ImageFormat::Heif},
        {"HEVC image",
         bytes("\0\0\0\x18"
               "ftypheim\0\0\0\0",
               16),
         ImageFormat::Heif},
        {"MP4 video",
         bytes("\0\0\0\x18"
               "ftypmp42\0\0\0\0",
               16),
         std::nullopt},
        {"ISO media",
         bytes("\0\0\0\x18"
               "ftypisom\0\0\0\0",
               16),
         std::nullopt},
        {"a brand without ftyp",
         bytes("\0\0\0\x18"
               "moovheic\0\0\0\0",
               16),
         std::nullopt},
        {"JPEG XL codestream", bytes("\xFF\x0A\xFA\x7F", 4), ImageFormat::Jxl},
        {"JPEG XL container", bytes("\0\0\0\x0CJXL \r\n\x87\n\0\0", 14), ImageFormat::Jxl},
        {"JPEG 2000 container", bytes("\0\0\0\x0CjP  \r\n\x87\n\0\0", 14), std::nullopt},
        {"JPEG XL container cut short", bytes("\0\0\0\x0CJXL \r\n", 10), std::nullopt},
        {"FF 0B", bytes("\xFF\x0B\xFA\x7F", 4), std::nullopt},
        {"JPEG still JPEG", bytes("\xFF\xD8\xFF\xE0", 4), ImageFormat::Jpeg},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Gdiplus::imageFormatOf(c.head), c.format);
    }
}

TEST(AddedFormats, AreReadOnlyWhenEveryFormatIsAskedFor) {
    TemporaryTree tree;
    const struct {
        const char* name;
        const char* reason; // without every format
    } cases[] = {
        {"a.webp", "a WebP image, a form this program does not read (it reads JPEG, PNG, GIF, "
                   "TIFF and BMP)"},
        {"a.avif", "an AVIF image, a form this program does not read (it reads JPEG, PNG, GIF, "
                   "TIFF and BMP)"},
        {"a.heic", "a HEIF image, a form this program does not read (it reads JPEG, PNG, GIF, "
                   "TIFF and BMP)"},
        {"a.jxl", "a JPEG XL image, a form this program does not read (it reads JPEG, PNG, "
                  "GIF, TIFF and BMP)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeTestImage(tree.root() / c.name, 37, 23);
        // A named file of another ending is read by its content all the same.
        fs::copy_file(tree.root() / c.name, tree.root() / (std::string(c.name) + ".png"));
        for (const std::string& name : {std::string(c.name), std::string(c.name) + ".png"}) {
            for (const bool colourManaged : {false, true}) {
                EXPECT_EQ(load(tree.root() / name, colourManaged)->GetLastStatus(),
                          Gdiplus::UnknownImageFormat);
                EXPECT_EQ(Gdiplus::GdipTakeFailureReason(), c.reason);
            }
            const AllFormatsRead all;
            for (const bool colourManaged : {false, true}) {
                const auto bitmap = load(tree.root() / name, colourManaged);
                ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
                EXPECT_EQ(bitmap->GetWidth(), 37u);
                EXPECT_EQ(bitmap->GetHeight(), 23u);
            }
        }
    }
}

// A JPEG XL codestream in its container: the signature box, the file type, the codestream's
// box; one that declares more than the file holds is damage.
TEST(AddedFormats, ReadsAJpegXlContainer) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "bare.jxl", 37, 23);
    const std::string codestream = readFile(tree.root() / "bare.jxl");
    const auto box = [](const char* type, const std::string& data) {
        const auto length = static_cast<std::uint32_t>(8 + data.size());
        return std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                           static_cast<char>(length >> 8), static_cast<char>(length)} +
               type + data;
    };
    const std::string head =
        bytes("\0\0\0\x0CJXL \r\n\x87\n", 12) + box("ftyp", bytes("jxl \0\0\0\0jxl ", 12));
    const fs::path whole = tree.write("whole.jxl", head + box("jxlc", codestream));
    const fs::path cut = tree.write("cut.jxl", head + box("jxlc", codestream).substr(0, 20));
    const AllFormatsRead all;
    const auto bitmap = load(whole, true);
    ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(bitmap->GetWidth(), 37u);
    EXPECT_EQ(bitmap->GetHeight(), 23u);
    EXPECT_EQ(load(cut, false)->GetLastStatus(), Gdiplus::OutOfMemory);
    EXPECT_EQ(Gdiplus::GdipTakeFailureReason(), "damaged: its jxlc box declares " +
                                                    std::to_string(8 + codestream.size()) +
                                                    " bytes where the file holds 20 more");
}

// A HEIF picture's own rotation is part of it: both opens give the turned sides, and a copy
// shows the picture turned. A WebP file's EXIF orientation is a tag as JPEG's is: the size
// query gives the stored sides and the colour-managed open those it displays with.
TEST(AddedFormats, GiveTheSizeTheyDisplay) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "plain.heic", 40, 16);
    tree.write("turned.heic", heifTurned(readFile(tree.root() / "plain.heic"), 1));
    writeTestImage(tree.root() / "plain.avif", 40, 16);
    tree.write("turned.avif", heifTurned(readFile(tree.root() / "plain.avif"), 3));
    writeTestImage(tree.root() / "tagged.webp", 40, 16, false, 6);
    const AllFormatsRead all;
    const struct {
        const char* name;
        UINT width, height;           // size query
        UINT shownWidth, shownHeight; // colour-managed
        // Which corner of the stored gradient (red grows to the right, green downwards)
        // shows at the top left.
        bool red, green;
    } cases[] = {
        {"plain.heic", 40, 16, 40, 16, false, false},
        // A quarter turn counter-clockwise brings the top right corner there.
        {"turned.heic", 16, 40, 16, 40, true, false},
        // Three bring the bottom left, as a quarter turn clockwise and EXIF's 6 do.
        {"turned.avif", 16, 40, 16, 40, false, true},
        {"tagged.webp", 40, 16, 16, 40, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = load(tree.root() / c.name, false);
        ASSERT_EQ(stored->GetLastStatus(), Gdiplus::Ok);
        EXPECT_EQ(stored->GetWidth(), c.width);
        EXPECT_EQ(stored->GetHeight(), c.height);
        const auto shown = load(tree.root() / c.name, true);
        ASSERT_EQ(shown->GetLastStatus(), Gdiplus::Ok);
        EXPECT_EQ(shown->GetWidth(), c.shownWidth);
        EXPECT_EQ(shown->GetHeight(), c.shownHeight);
        // The copy is the picture as it displays, upright.
        const fs::path copy = tree.root() / (std::string(c.name) + ".png");
        ASSERT_EQ(drawAndSave(*shown, static_cast<int>(c.shownWidth) / 2,
                              static_cast<int>(c.shownHeight) / 2, copy, L"PNG"),
                  Gdiplus::Ok);
        const ImageInfo info = readImageInfo(copy);
        EXPECT_EQ(info.width, static_cast<int>(c.shownWidth) / 2);
        EXPECT_EQ(info.height, static_cast<int>(c.shownHeight) / 2);
        GObjectRef<VipsImage> pixels(vips_image_new_from_file(copy.c_str(), nullptr));
        ASSERT_NE(pixels.get(), nullptr);
        double* corner = nullptr;
        int bands = 0;
        ASSERT_EQ(vips_getpoint(pixels.get(), &corner, &bands, 0, 0, nullptr), 0);
        EXPECT_EQ(corner[0] > 128, c.red);
        EXPECT_EQ(corner[1] > 128, c.green);
        g_free(corner);
    }
}

TEST(AddedFormats, DamagedFilesFailWithTheirReason) {
    TemporaryTree tree;
    for (const char* name : {"a.webp", "a.heic", "a.jxl"}) {
        writeTestImage(tree.root() / name, 64, 48);
    }
    const std::string webp = readFile(tree.root() / "a.webp");
    const std::string heic = readFile(tree.root() / "a.heic");
    const std::string jxl = readFile(tree.root() / "a.jxl");
    std::string lyingChunk = webp;
    lyingChunk.replace(16, 4, bytes("\xF0\xFF\xFF\x7F", 4));
    const struct {
        const char* name;
        std::string bytes;
        Gdiplus::Status status; // of either open
        std::string reason;
    } cases[] = {
        {"cut.webp", webp.substr(0, webp.size() / 2), Gdiplus::OutOfMemory,
         "damaged: its RIFF form declares " + std::to_string(webp.size() - 8) +
             " bytes where the file holds " + std::to_string(webp.size() / 2 - 8) + " more"},
        {"chunk.webp", lyingChunk, Gdiplus::OutOfMemory,
         "damaged: its " + webp.substr(12, 4) +
             " chunk declares 2147483632 bytes where the file holds " +
             std::to_string(webp.size() - 20) + " more"},
        {"head.heic", heic.substr(0, 20), Gdiplus::OutOfMemory,
         "damaged: its ftyp box declares " + std::to_string(heic[3]) +
             " bytes where the file holds 20 more"},
        {"cut.heic", heic.substr(0, heic.size() - 10), Gdiplus::OutOfMemory,
         "damaged: its mdat box declares"},
    };
    const AllFormatsRead all;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tree.write(c.name, c.bytes);
        for (const bool colourManaged : {false, true}) {
            EXPECT_EQ(load(path, colourManaged)->GetLastStatus(), c.status);
            EXPECT_EQ(Gdiplus::GdipTakeFailureReason().substr(0, c.reason.size()), c.reason);
        }
    }
    // A JPEG XL codestream declares no lengths: its header alone gives the size, and its
    // pixels fail to decode.
    const fs::path cut = tree.write("cut.jxl", jxl.substr(0, jxl.size() / 2));
    EXPECT_EQ(load(cut, false)->GetLastStatus(), Gdiplus::Ok);
    const auto shown = load(cut, true);
    ASSERT_EQ(shown->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(drawAndSave(*shown, 32, 24, tree.root() / "cut.png", L"PNG"), Gdiplus::GenericError);
    EXPECT_FALSE(fs::exists(tree.root() / "cut.png"));
}
