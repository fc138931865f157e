/*
 * Checks which files and sizes the Gdiplus wrapper classes take, and which status and reason they
 * give for the rest. The file tests build their input in a TemporaryTree of their own and open it
 * through load or a Bitmap constructor. A failure arrives as a status on the object, and reading
 * that status resets it to Ok, so the order and number of GetLastStatus calls are part of what is
 * tested.
 */
#include "GdiplusBitmap.h"
#include "GdiplusGraphics.h"
#include "ImagingFixtures.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::Status;

// 4 x 4 pixels in three bands make the 48 samples. An empty result means libvips could not write
// WebP, which the caller turns into a failed assertion.
std::string webpBytes() {
    GObjectRef<VipsImage> image = imageFromPixels(4, 4, 3, std::vector<unsigned char>(48, 200));
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_webpsave_buffer(image.get(), &buffer, &length, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// libvips can be built with loaders for SVG and PDF, so this text and the next show that such
// content is refused whatever the library could open.
const char kSvg[] = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                    "width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>\n";

const char kPdf[] = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 8 8]>>endobj\n"
                    "trailer<</Root 1 0 R>>\n%%EOF\n";

struct ContentCase {
    const char* name;
    std::string bytes;
    Status expected;
    std::string reason; // what GdipTakeFailureReason hands out after the load
};

const char kNoImage[] = "not an image: its content is no JPEG, PNG, GIF, TIFF or BMP";
// Starts with a space because it follows an article and a format name: "a WebP" gives "a WebP
// image, a form ...".
const char kNotRead[] =
    " image, a form this program does not read (it reads JPEG, PNG, GIF, TIFF and BMP)";

} // namespace

TEST(ImagingLoad, ChoosesTheDecoderByContentNotName) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "real.png", 12, 7);
    const std::string png = readFile(tree.root() / "real.png");
    const std::string webp = webpBytes();
    ASSERT_FALSE(webp.empty());
    // The endings disagree with the contents on purpose. In the AVIF row the length 16 keeps the
    // zero bytes, at which a plain C string would stop, and the literal is split after \x1C
    // because the f of "ftyp" would be read as another hex digit.
    const ContentCase cases[] = {
        {"png-named.jpg", png, Gdiplus::Ok, ""},
        {"text.png", "just some words, no picture\n", Gdiplus::UnknownImageFormat, kNoImage},
        {"empty.png", "", Gdiplus::UnknownImageFormat, "not an image: the file is empty"},
        {"webp.png", webp, Gdiplus::UnknownImageFormat, std::string("a WebP") + kNotRead},
        {"avif.jpg",
         std::string("\0\0\0\x1C"
                     "ftypavif\0\0\0\0",
                     16),
         Gdiplus::UnknownImageFormat, std::string("an AVIF") + kNotRead},
        {"jxl.png", "\xFF\x0A\xFA", Gdiplus::UnknownImageFormat,
         std::string("a JPEG XL") + kNotRead},
        {"svg.png", kSvg, Gdiplus::UnknownImageFormat, kNoImage},
        {"pdf.png", kPdf, Gdiplus::UnknownImageFormat, kNoImage},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tree.write(c.name, c.bytes);
        // Both ways of loading must give the same status and the same reason.
        for (const bool colourManaged : {false, true}) {
            const auto bitmap = load(path, colourManaged);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->GetLastStatus(), c.expected);
            EXPECT_EQ(Gdiplus::GdipTakeFailureReason(), c.reason);
            if (c.expected == Gdiplus::Ok) {
                EXPECT_EQ(bitmap->GetWidth(), 12u);
                EXPECT_EQ(bitmap->GetHeight(), 7u);
            }
        }
    }
}

TEST(ImagingLoad, MissingFilesAndFoldersFailByStatus) {
    TemporaryTree tree;
    tree.makeFolder("folder.png");
    EXPECT_EQ(load(tree.root() / "missing.png", false)->GetLastStatus(), Gdiplus::FileNotFound);
    EXPECT_EQ(load(tree.root() / "no/such/folder.jpg", true)->GetLastStatus(),
              Gdiplus::FileNotFound);
    // A folder exists, so it is told apart from a missing file despite its picture ending.
    EXPECT_EQ(load(tree.root() / "folder.png", false)->GetLastStatus(), Gdiplus::AccessDenied);
    EXPECT_EQ(Gdiplus::GdipTakeFailureReason(), "cannot be read: Is a directory");
}

TEST(ImagingLoad, ReadsTheStoredSizeOfEachFormat) {
    TemporaryTree tree;
    for (const char* name : {"a.bmp", "a.jpg", "a.gif", "a.tif", "a.png"}) {
        SCOPED_TRACE(name);
        // Unequal odd sides reveal swapped sides and sizes rounded up for storage: 37 pixels would
        // show as 40 if whole 8-pixel JPEG blocks were counted.
        writeTestImage(tree.root() / name, 37, 23);
        const auto bitmap = load(tree.root() / name, false);
        ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
        EXPECT_EQ(bitmap->GetWidth(), 37u);
        EXPECT_EQ(bitmap->GetHeight(), 23u);
    }
}

TEST(ImagingLoad, ColourManagedLoadRefusesAGiantPictureFromItsHeader) {
    TemporaryTree tree;
    // The header claims 10^10 pixels, tens of gigabytes once decoded at 8 bits a channel.
    const fs::path path = tree.write("giant.png", pngClaiming(100000, 100000));

    const auto started = std::chrono::steady_clock::now();
    const auto managed = load(path, true);
    EXPECT_EQ(managed->GetLastStatus(), Gdiplus::OutOfMemory);
    // The short limit shows that the refusal does not wait for pixels to be decoded.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // The same file loads plainly and reports the claimed sides, so Ok from a plain load does not
    // promise that the pixels can be had.
    const auto plain = load(path, false);
    ASSERT_EQ(plain->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(plain->GetWidth(), 100000u);
    EXPECT_EQ(plain->GetHeight(), 100000u);
}

TEST(ImagingBitmap, NewBitmapNeedsPositiveSidesAndBoundedBytes) {
    struct SizeCase {
        INT width;
        INT height;
        Status expected;
    };
    // The byte counts take four bytes a pixel: 65536 x 8192 x 4 is 2^31. The rows 10000001 x 1 and
    // 1 x 500000000 stay below that, at about 40 million and 2 * 10^9 bytes, so it is their long
    // side that is refused.
    const SizeCase cases[] = {
        {1, 1, Gdiplus::Ok},
        {0, 5, Gdiplus::InvalidParameter},
        {5, 0, Gdiplus::InvalidParameter},
        {-1, 5, Gdiplus::InvalidParameter},
        {5, -3, Gdiplus::InvalidParameter},
        {65536, 8191, Gdiplus::Ok},           // 2^31 - 2^18 bytes
        {65536, 8192, Gdiplus::OutOfMemory},  // exactly 2^31 bytes
        {65536, 65536, Gdiplus::OutOfMemory}, // 2^34 bytes: 0 in 32-bit arithmetic
        {2147483647, 1, Gdiplus::OutOfMemory},
        {2147483647, 2147483647, Gdiplus::OutOfMemory}, // wraps even in 64-bit arithmetic
        {10000000, 1, Gdiplus::Ok},                     // libvips' longest side
        {10000001, 1, Gdiplus::OutOfMemory},
        {1, 500000000, Gdiplus::OutOfMemory},
    };
    Gdiplus::Graphics screen(HWND{nullptr});
    // Without a working screen every row below would fail for the wrong reason.
    ASSERT_EQ(screen.GetLastStatus(), Gdiplus::Ok);
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Gdiplus::Bitmap bitmap(c.width, c.height, &screen);
        EXPECT_EQ(bitmap.GetLastStatus(), c.expected);
        if (c.expected == Gdiplus::Ok) {
            EXPECT_EQ(bitmap.GetWidth(), static_cast<UINT>(c.width));
            EXPECT_EQ(bitmap.GetHeight(), static_cast<UINT>(c.height));
        }
    }
}

TEST(ImagingWrappers, KeepTheLastFailingStatusUntilAsked) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "a.png", 10, 10);

    Gdiplus::Bitmap missing(wide(tree.root() / "missing.png").c_str());
    EXPECT_EQ(missing.GetLastStatus(), Gdiplus::FileNotFound);
    // The first call took the failure away, so the second finds Ok.
    EXPECT_EQ(missing.GetLastStatus(), Gdiplus::Ok);

    Gdiplus::Bitmap bitmap(wide(tree.root() / "a.png").c_str());
    const CLSID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // FileNotFound here stands for an encoder that is not found; the folder of b.png exists.
    EXPECT_EQ(bitmap.Save(wide(tree.root() / "b.png").c_str(), &unknown), Gdiplus::FileNotFound);
    // A call that succeeds in between must not wipe out the stored failure.
    EXPECT_EQ(bitmap.GetWidth(), 10u);
    EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::FileNotFound);
    EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
    EXPECT_FALSE(fs::exists(tree.root() / "b.png"));

    // A bitmap that could not be made answers every later call with a failure.
    Gdiplus::Graphics screen(HWND{nullptr});
    Gdiplus::Bitmap none(0, 10, &screen);
    EXPECT_EQ(none.GetLastStatus(), Gdiplus::InvalidParameter);
    // The status was reset just above, so the failure read next comes from this GetWidth call.
    EXPECT_EQ(none.GetWidth(), 0u);
    EXPECT_EQ(none.GetLastStatus(), Gdiplus::InvalidParameter);
    EXPECT_EQ(none.GetLastStatus(), Gdiplus::Ok);

    // The stored status of none reads Ok by now, yet a surface on it still fails, because there is
    // no bitmap to draw on.
    Gdiplus::Graphics surface(&none);
    EXPECT_EQ(surface.GetLastStatus(), Gdiplus::InvalidParameter);
    // The source bitmap is usable, so the failure is the surface's; it is both returned and kept
    // for GetLastStatus.
    EXPECT_EQ(surface.DrawImage(&bitmap, 0, 0, 10, 10), Gdiplus::InvalidParameter);
    EXPECT_EQ(surface.GetLastStatus(), Gdiplus::InvalidParameter);
    EXPECT_EQ(surface.GetLastStatus(), Gdiplus::Ok);
}
