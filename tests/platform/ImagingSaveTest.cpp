/*
 * Loads small pictures, draws them at a chosen size, saves them through the encoders and reads the
 * files back to check size, pixels, metadata and failures. A typical test makes a fixture in a
 * TemporaryTree, loads it, passes it to drawAndSave and judges the copy with readImageInfo or
 * decode. kFormats is the table the format loops share, and its order matters to the encoder
 * listing and the thread test. A few tests call renderScaled, saveImage and the missing-encoder
 * queries directly. The file size limit, the named-temporary switch and libvips' concurrency reach
 * beyond one test, so each is changed around a save and put back straight after.
 */
#include "FailureReason.h"
#include "FolderHandle.h"
#include "GdiplusBitmap.h"
#include "ImagePipeline.h"
#include "ImageSaver.h"
#include "ImageSource.h"
#include "ImagingFixtures.h"
#include "MemoryBudget.h"
#include "ReplacingFile.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::Status;

// One row of the encoder table. Tests choose their expectations from the two flags, so a wrong
// flag changes what is checked and does not stop a test.
struct FormatCase {
    // Compared with FormatDescription in the encoder list and passed to drawAndSave to choose the
    // encoder.
    const wchar_t* encoder;
    const char* magicName; // as tests/support reads it
    const char* ending;
    // When false, a transparent source comes back as three bands flattened onto white; when true,
    // as four bands with its alpha.
    bool keepsAlpha;
    bool readable; // the engine reads it as a source
};

// Rows stand in the order GdipGetImageEncoders returns its records, since the listing test
// compares record i with row i.
const FormatCase kFormats[] = {
    {L"BMP", "BMP", ".bmp", false, true},    {L"JPEG", "JPEG", ".jpg", false, true},
    {L"GIF", "GIF", ".gif", true, true},     {L"TIFF", "TIFF", ".tif", true, true},
    {L"PNG", "PNG", ".png", true, true},     {L"WEBP", "WEBP", ".webp", true, false},
    {L"AVIF", "AVIF", ".avif", true, false}, {L"JXL", "JXL", ".jxl", true, false},
};
// The formats the engine reads come first.
constexpr std::size_t kReadableFormats = 5;

// Turns each wide character into a single char, so it suits ASCII names such as those in kFormats.
std::string narrow(const wchar_t* text) {
    return std::string(text, text + std::wcslen(text));
}

// width x height, left half transparent pure green, right half opaque pure red.
GObjectRef<VipsImage> halfTransparent(int width, int height) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division puts the border at column width / 2: for width 20, columns 0 to 9
            // are hidden and 10 to 19 shown.
            const bool visible = x >= width / 2;
            // A hidden pixel is (0, 255, 0, 0) and a shown one (255, 0, 0, 255). Green can reach a
            // result only if colour is taken from pixels whose alpha is 0.
            const unsigned char pixel[] = {static_cast<unsigned char>(visible ? 255 : 0),
                                           static_cast<unsigned char>(visible ? 0 : 255), 0,
                                           static_cast<unsigned char>(visible ? 255 : 0)};
            pixels.insert(pixels.end(), pixel, pixel + 4);
        }
    }
    return imageFromPixels(width, height, 4, pixels);
}

// A little-endian EXIF block: orientation 6, a camera make and a GPS latitude.
std::string exifWithOrientationAndGps() {
    // The length is passed because the text holds NUL bytes, at which construction from a plain C
    // string would stop. These six bytes stay out of tiff, since offsets in the block count from
    // the byte after them.
    std::string block("Exif\0\0", 6);
    std::string tiff;
    // Both writers put the low byte first, as the II mark below promises: u16(0x010F) appends 0F
    // 01.
    auto u16 = [&](std::uint16_t v) { tiff.append({char(v & 0xFF), char(v >> 8)}); };
    auto u32 = [&](std::uint32_t v) {
        tiff.append({char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)});
    };
    // Writes one 12-byte directory entry: tag, type, count, then a value of up to four bytes or
    // the offset of a longer one. The offsets below are worked out by hand, so adding an entry or
    // changing the length of the text means working them out again.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value); // little-endian, so a short or a short text sits in the first bytes
    };
    tiff += "II";
    // 42 is the fixed TIFF number and 8 the offset of the first directory, straight after this
    // 8-byte header.
    u16(42);
    u32(8);
    u16(3); // IFD0 at 8: Make, Orientation, GPS pointer
    // The directory takes 2 + 3 x 12 + 4 = 42 bytes from 8, so the make text starts at 50. Its
    // count of 9 is eight letters and a NUL, too long for the value field, which therefore holds
    // the offset.
    entry(0x010F, 2, 9, 50);
    // A single short fits the value field, so 6 is the orientation itself and not an offset.
    entry(0x0112, 3, 1, 6);
    entry(0x8825, 4, 1, 60);
    u32(0);
    tiff += std::string("TavroCam\0\0", 10); // at 50, padded to 60
    u16(2);                                  // GPS IFD at 60: latitude reference, latitude
    // The GPS directory takes 2 + 2 x 12 + 4 = 30 bytes from 60, which puts the latitude's
    // fractions at 90. The reference, N and a NUL, fits the value field.
    entry(0x0001, 2, 2, 'N');
    entry(0x0002, 5, 3, 90);
    u32(0);
    // Three pairs of numerator and denominator, 24 bytes in all: 48 degrees, 51 minutes and 30
    // seconds.
    for (const std::uint32_t part : {48u, 1u, 51u, 1u, 30u, 1u}) {
        u32(part);
    }
    return block + tiff;
}

// Matches a prefix so that one call can cover a whole directory, such as exif-ifd3, or a tag
// whatever follows its name.
bool hasFieldStartingWith(VipsImage* image, const std::string& prefix) {
    // The array ends with a null pointer and belongs to the caller, so an early return from the
    // loop would leak it.
    gchar** fields = vips_image_get_fields(image);
    bool found = false;
    for (gchar** field = fields; *field != nullptr; ++field) {
        found = found || std::string(*field).rfind(prefix, 0) == 0;
    }
    g_strfreev(fields);
    return found;
}

// Gives 0 both for an image without the field and for one whose field cannot be read as an int.
// That keeps "no tag" apart from the EXIF values 1 to 8.
int orientationOf(VipsImage* image) {
    int orientation = 0;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) == 0 ||
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0) {
        // Empties libvips' error buffer, so text from this probe does not turn up in a later
        // message.
        vips_error_clear();
        return 0;
    }
    return orientation;
}

} // namespace

// Asks for count and size, tries one wrong argument at a time, then makes the right call and walks
// the records. Records and their strings share one buffer, so the pointers are good only as long
// as storage lives.
TEST(ImagingEncoders, ListsEveryEncoderInOneBuffer) {
    UINT count = 0;
    UINT size = 0;
    ASSERT_EQ(Gdiplus::GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
    ASSERT_EQ(count, std::size(kFormats));
    // Strictly greater, because the strings need room after the array of records.
    ASSERT_GT(size, count * sizeof(Gdiplus::ImageCodecInfo));
    // Allocating whole records gives the right alignment. The division drops a remainder, so one
    // record is added to keep the vector at least size bytes long.
    std::vector<Gdiplus::ImageCodecInfo> storage(size / sizeof(Gdiplus::ImageCodecInfo) + 1);
    auto* records = storage.data();

    EXPECT_EQ(Gdiplus::GdipGetImageEncoders(count - 1, size, records), Gdiplus::InvalidParameter);
    EXPECT_EQ(Gdiplus::GdipGetImageEncoders(count, size - 1, records), Gdiplus::InsufficientBuffer);
    EXPECT_EQ(Gdiplus::GdipGetImageEncoders(count, size, nullptr), Gdiplus::InvalidParameter);
    ASSERT_EQ(Gdiplus::GdipGetImageEncoders(count, size, records), Gdiplus::Ok);

    const char* first = reinterpret_cast<const char*>(records);
    // Accepts addresses from the end of the record array up to, but not including, the end of the
    // buffer. A string overlapping the records or kept in static storage fails.
    auto inBuffer = [&](const void* p) {
        return static_cast<const char*>(p) >= first + count * sizeof(Gdiplus::ImageCodecInfo) &&
               static_cast<const char*>(p) < first + size;
    };
    for (UINT i = 0; i < count; ++i) {
        const Gdiplus::ImageCodecInfo& record = records[i];
        SCOPED_TRACE(narrow(kFormats[i].encoder));
        EXPECT_EQ(std::wstring(record.FormatDescription), kFormats[i].encoder);
        for (const void* text : {static_cast<const void*>(record.CodecName),
                                 static_cast<const void*>(record.FormatDescription),
                                 static_cast<const void*>(record.FilenameExtension),
                                 static_cast<const void*>(record.MimeType),
                                 static_cast<const void*>(record.SigPattern),
                                 static_cast<const void*>(record.SigMask)}) {
            EXPECT_TRUE(inBuffer(text));
        }
        // Compares a record with those before it, so each pair is checked once. Save picks the
        // encoder by this id, so two records must not share one.
        for (UINT j = 0; j < i; ++j) {
            EXPECT_FALSE(records[j].Clsid == record.Clsid);
        }
    }
}

// The 17 x 9 asked for has another shape than the 40 x 30 source: a save that kept the proportions
// would give about 17 x 13.
TEST(ImagingSave, WritesEachFormatAtTheDrawnSize) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "source.png", 40, 30);
    const auto source = load(tree.root() / "source.png", true);
    ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
    for (const FormatCase& format : kFormats) {
        SCOPED_TRACE(format.magicName);
        const fs::path copy = tree.root() / (std::string("copy") + format.ending);
        ASSERT_EQ(drawAndSave(*source, 17, 9, copy, format.encoder), Gdiplus::Ok);
        const ImageInfo info = readImageInfo(copy);
        EXPECT_EQ(info.format, format.magicName);
        EXPECT_EQ(info.width, 17);
        EXPECT_EQ(info.height, 9);
    }
    // Eight copies and the source make nine names; a temporary left behind would be a tenth.
    EXPECT_EQ(namesIn(tree.root()).size(), std::size(kFormats) + 1);

    // The defaults libvips would otherwise change: 4:2:0 at quality 90, 24-bit BMP.
    const GObjectRef<VipsImage> jpeg = decode(tree.root() / "copy.jpg");
    // The string belongs to the image's metadata, so jpeg has to stay alive while it is compared.
    const char* subsampling = nullptr;
    ASSERT_EQ(vips_image_get_string(jpeg.get(), "jpeg-chroma-subsample", &subsampling), 0);
    EXPECT_STREQ(subsampling, "4:2:0");
    const std::string bmp = readFile(tree.root() / "copy.bmp");
    // Bits per pixel sits at offset 28: 14 bytes of file header, then 14 into the information
    // header. The length is checked first so that the index stays inside the string.
    ASSERT_GT(bmp.size(), 30u);
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);
}

// The sizes shrink both axes, enlarge both, reduce an axis to one pixel, and stretch one while
// shrinking the other, as 500 x 20 from 120 x 90 does. A rounded scale factor could miss by a
// pixel, so both sides are compared exactly.
TEST(ImagingDraw, ScalesToExactlyTheBitmapSize) {
    struct DrawCase {
        int width;
        int height;
    };
    const DrawCase cases[] = {{1, 1},   {1, 90}, {120, 1},   {13, 7},
                              {60, 45}, {7, 30}, {240, 180}, {500, 20}};
    TemporaryTree tree;
    for (const char* name : {"source.jpg", "source.png", "source.bmp"}) {
        writeTestImage(tree.root() / name, 120, 90);
        const auto source = load(tree.root() / name, true);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(std::string(name) + " to " + std::to_string(c.width) + " x " +
                         std::to_string(c.height));
            // The name is reused, so from the second case on the save also replaces an earlier
            // copy.
            const fs::path copy = tree.root() / "copy.png";
            ASSERT_EQ(drawAndSave(*source, c.width, c.height, copy, L"PNG"), Gdiplus::Ok);
            const ImageInfo info = readImageInfo(copy);
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
        }
    }
}

// The source and the surface are gone before Save runs, so the bitmap itself has to keep alive
// whatever it needs to produce its pixels.
TEST(ImagingDraw, TheCopyOutlivesItsSourceBitmap) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "source.jpg", 64, 48);
    Gdiplus::Graphics screen(HWND{nullptr});
    Gdiplus::Bitmap scaled(32, 24, &screen);
    {
        const auto source = load(tree.root() / "source.jpg", true);
        Gdiplus::Graphics surface(&scaled);
        ASSERT_EQ(surface.DrawImage(source.get(), 0, 0, 32, 24), Gdiplus::Ok);
    }
    const CLSID png = encoderFor(L"PNG");
    ASSERT_EQ(scaled.Save(wide(tree.root() / "copy.png").c_str(), &png), Gdiplus::Ok);
    EXPECT_EQ(readImageInfo(tree.root() / "copy.png").width, 32);
}

// Compares file bytes, so both the rendering and the PNG encoding have to repeat exactly. Saving
// twice shows that a save leaves the bitmap as it was; the second bitmap shows the same of drawing
// and the source.
TEST(ImagingDraw, EveryRenderOfOneSourceGivesTheSameCopy) {
    TemporaryTree tree;
    const CLSID png = encoderFor(L"PNG");
    for (const FormatCase& format : kFormats) {
        // A format the engine does not read would already fail at load.
        if (!format.readable) {
            continue;
        }
        SCOPED_TRACE(format.magicName);
        const fs::path sourcePath = tree.root() / (std::string("source") + format.ending);
        writeTestImage(sourcePath, 64, 48, format.keepsAlpha);
        const auto source = load(sourcePath, true);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        // One bitmap saved twice, then a second bitmap drawn from the same source.
        Gdiplus::Graphics screen(HWND{nullptr});
        Gdiplus::Bitmap scaled(40, 30, &screen);
        {
            Gdiplus::Graphics surface(&scaled);
            ASSERT_EQ(surface.DrawImage(source.get(), 0, 0, 40, 30), Gdiplus::Ok);
        }
        ASSERT_EQ(scaled.Save(wide(tree.root() / "first.png").c_str(), &png), Gdiplus::Ok);
        ASSERT_EQ(scaled.Save(wide(tree.root() / "again.png").c_str(), &png), Gdiplus::Ok);
        ASSERT_EQ(drawAndSave(*source, 40, 30, tree.root() / "other.png", L"PNG"), Gdiplus::Ok);
        const std::string first = readFile(tree.root() / "first.png");
        // Equal files could be equally broken, so the first is also decoded.
        EXPECT_TRUE(decode(tree.root() / "first.png"));
        EXPECT_EQ(readFile(tree.root() / "again.png"), first);
        EXPECT_EQ(readFile(tree.root() / "other.png"), first);
    }
}

// Draws at the source's own size, so columns keep their places. Column 2 lies well inside the
// hidden half and 17 well inside the shown one, both clear of the border at 10, where a lossy
// encoder may blend neighbours.
TEST(ImagingSave, KeepsAlphaWhereTheFormatHoldsItAndFlattensOntoWhiteElsewhere) {
    TemporaryTree tree;
    writeImage(halfTransparent(20, 10).get(), tree.root() / "source.png", ".png");
    const auto source = load(tree.root() / "source.png", true);
    ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
    for (const FormatCase& format : kFormats) {
        SCOPED_TRACE(format.magicName);
        const fs::path copy = tree.root() / (std::string("copy") + format.ending);
        ASSERT_EQ(drawAndSave(*source, 20, 10, copy, format.encoder), Gdiplus::Ok);
        const GObjectRef<VipsImage> pixels = decode(copy);
        ASSERT_TRUE(pixels);
        const std::vector<double> hidden = pixelAt(pixels.get(), 2, 5);
        const std::vector<double> shown = pixelAt(pixels.get(), 17, 5);
        if (format.keepsAlpha) {
            // Must be fatal, since index 3 below would run past the end of a shorter pixel.
            ASSERT_EQ(hidden.size(), 4u);
            EXPECT_EQ(hidden[3], 0);
            EXPECT_EQ(shown[3], 255);
        } else {
            // White is high in all three channels, while the hidden green (0, 255, 0) would pass
            // in the middle one only. The margin below 255 is for JPEG's losses.
            ASSERT_EQ(hidden.size(), 3u);
            for (const double sample : hidden) {
                EXPECT_GT(sample, 240);
            }
        }
        EXPECT_GT(shown[0], 200);
        EXPECT_LT(shown[1], 60);
    }
}

// The cases change the width alone, the height alone and then both. Averaging colours without
// weighting them by alpha would mix (0, 255, 0, 0) and (255, 0, 0, 255) into about (128, 128, 0,
// 128) at the border, a visible fringe.
TEST(ImagingDraw, ScalingOneAxisLeavesNoFringeAtTransparentEdges) {
    struct AxisCase {
        int width;
        int height;
    };
    const AxisCase cases[] = {{40, 16}, {64, 10}, {100, 16}, {64, 27}, {40, 10}};
    TemporaryTree tree;
    writeImage(halfTransparent(64, 16).get(), tree.root() / "source.png", ".png");
    const auto source = load(tree.root() / "source.png", true);
    ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const fs::path copy = tree.root() / "copy.png";
        ASSERT_EQ(drawAndSave(*source, c.width, c.height, copy, L"PNG"), Gdiplus::Ok);
        const GObjectRef<VipsImage> pixels = decode(copy);
        ASSERT_TRUE(pixels);
        int greenPixels = 0;
        // Scans the whole copy, because the border moves with the scale: from column 32 of 64 to
        // about column 20 when the width is 40.
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::vector<double> pixel = pixelAt(pixels.get(), x, y);
                // The green lies under fully transparent pixels only: none may show.
                if (pixel[3] > 0 && pixel[1] > 8) {
                    ++greenPixels;
                }
            }
        }
        EXPECT_EQ(greenPixels, 0);
    }
}

// Saves 16-bit sources with two known levels and expects 255 and 128 back. The right half tells
// scaling from clipping: 32896 scales to 128, but clipping would make it 255 like the left half.
TEST(ImagingSave, CopiesAreEightBitsASampleScaledNotClipped) {
    struct DeepCase {
        const char* name;
        int bands;
        VipsInterpretation type;
        const char* profile; // a built-in libvips profile to embed, or null
        const wchar_t* encoder;
    };
    const DeepCase cases[] = {
        {"rgb16.png", 3, VIPS_INTERPRETATION_RGB16, nullptr, L"PNG"},
        {"grey16-alpha.tif", 2, VIPS_INTERPRETATION_GREY16, nullptr, L"TIFF"},
        {"rgba16-p3.png", 4, VIPS_INTERPRETATION_RGB16, "p3", L"PNG"},
    };
    TemporaryTree tree;
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Left half full scale, right half half scale: 65535 and 128 x 257 in every band.
        std::vector<unsigned char> eightBit;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                // The same value goes into each band, alpha included, so one expected number
                // serves a whole pixel whatever the band count.
                eightBit.insert(eightBit.end(), c.bands, x < 4 ? 255 : 128);
            }
        }
        GObjectRef<VipsImage> wide16;
        GObjectRef<VipsImage> scaled;
        GObjectRef<VipsImage> deep;
        // Multiplying by 257 maps 0 to 255 exactly onto 0 to 65535: 255 gives 65535 and 128 gives
        // 32896. The result is floating point, hence the cast that follows.
        ASSERT_EQ(vips_linear1(imageFromPixels(8, 4, c.bands, eightBit).get(), scaled.out(), 257.0,
                               0.0, nullptr),
                  0);
        ASSERT_EQ(vips_cast_ushort(scaled.get(), wide16.out(), nullptr), 0);
        // Copying sets the interpretation and gives this test an image of its own, to which a
        // profile can be attached.
        ASSERT_EQ(vips_copy(wide16.get(), deep.out(), "interpretation", c.type, nullptr), 0);
        if (c.profile != nullptr) {
            VipsBlob* profile = nullptr;
            ASSERT_EQ(vips_profile_load(c.profile, &profile, nullptr), 0);
            size_t length = 0;
            const void* data = vips_blob_get(profile, &length);
            // The image takes its own copy of the bytes, so the loaded blob can be released right
            // after.
            vips_image_set_blob_copy(deep.get(), VIPS_META_ICC_NAME, data, length);
            vips_area_unref(VIPS_AREA(profile));
        }
        const std::string ending = fs::path(c.name).extension().string();
        writeImage(deep.get(), tree.root() / c.name, ending);
        // Shows that the fixture reached the disk with 16 bits; an eight-bit file would pass the
        // checks below without testing the reduction.
        ASSERT_EQ(decode(tree.root() / c.name).get()->BandFmt, VIPS_FORMAT_USHORT);

        const auto source = load(tree.root() / c.name, true);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        const fs::path copy = tree.root() / (std::string("copy") + ending);
        ASSERT_EQ(drawAndSave(*source, 8, 4, copy, c.encoder), Gdiplus::Ok);
        const GObjectRef<VipsImage> written = decode(copy);
        ASSERT_TRUE(written);
        EXPECT_EQ(written.get()->BandFmt, VIPS_FORMAT_UCHAR);
        // Grey is grey in every profile; alpha is never colour-converted.
        const double tolerance = c.profile != nullptr ? 2 : 0;
        // Column 1 is in the full-scale half and column 6 in the other. The copy keeps the 8 x 4
        // size, so no scaling mixes them.
        for (const double sample : pixelAt(written.get(), 1, 1)) {
            EXPECT_NEAR(sample, 255, tolerance);
        }
        for (const double sample : pixelAt(written.get(), 6, 1)) {
            EXPECT_NEAR(sample, 128, tolerance);
        }
    }
}

TEST(ImagingSave, ColourManagedLoadConvertsToSrgb) {
    TemporaryTree tree;
    // CMYK: left half blank paper, right half full black ink.
    std::vector<unsigned char> cmyk;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Only the black ink varies. More ink means less light, so 0 has to come out bright
            // and 255 dark.
            const unsigned char ink = x < 16 ? 0 : 255;
            cmyk.insert(cmyk.end(), {0, 0, 0, ink});
        }
    }
    writeImage(imageFromPixels(32, 16, 4, cmyk, VIPS_INTERPRETATION_CMYK).get(),
               tree.root() / "cmyk.jpg", ".jpg[Q=95]");
    const auto source = load(tree.root() / "cmyk.jpg", true);
    ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
    ASSERT_EQ(drawAndSave(*source, 32, 16, tree.root() / "cmyk.png", L"PNG"), Gdiplus::Ok);
    const GObjectRef<VipsImage> converted = decode(tree.root() / "cmyk.png");
    ASSERT_TRUE(converted);
    // The four ink bands have become three colour bands. No profile may go with them, as a CMYK
    // one would not describe these samples.
    EXPECT_EQ(converted.get()->Bands, 3);
    EXPECT_EQ(vips_image_get_typeof(converted.get(), VIPS_META_ICC_NAME), 0u);
    // Columns 4 and 28 lie away from the border at 16. The limits are wide, since blank paper and
    // black ink need not convert to exactly 255 and 0, and JPEG adds its own error.
    for (const double sample : pixelAt(converted.get(), 4, 8)) {
        EXPECT_GT(sample, 220);
    }
    for (const double sample : pixelAt(converted.get(), 28, 8)) {
        EXPECT_LT(sample, 80);
    }
}

TEST(ImagingSave, EmbeddedProfileIsAppliedOnlyByTheColourManagedLoad) {
    const fs::path file = fs::path(TAVRO_CORPUS_DIR) / "wide-gamut/rgb-to-gbr-test.jpg";
    // The picture comes from a corpus that may not be installed, so its absence skips the test and
    // does not fail it.
    if (!fs::exists(file)) {
        GTEST_SKIP() << "corpus not found: " << file;
    }
    TemporaryTree tree;
    // The file's profile rotates the channels, so the plain and managed copies' channel
    // means are rotations of each other.
    std::vector<double> means[2];
    // The flag also indexes means: row 0 is the plain copy and row 1 the managed one.
    for (const bool colourManaged : {false, true}) {
        const auto source = load(file, colourManaged);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        const fs::path copy = tree.root() / (colourManaged ? "managed.png" : "plain.png");
        ASSERT_EQ(drawAndSave(*source, 100, 100, copy, L"PNG"), Gdiplus::Ok);
        const GObjectRef<VipsImage> pixels = decode(copy);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(vips_image_get_typeof(pixels.get(), VIPS_META_ICC_NAME), 0u);
        GObjectRef<VipsImage> stats;
        ASSERT_EQ(vips_stats(pixels.get(), stats.out(), nullptr), 0);
        for (int band = 0; band < 3; ++band) {
            // Row 0 of the vips_stats matrix covers all bands together, so band 0 is in row 1.
            // Column 4 holds the mean.
            means[colourManaged].push_back(*VIPS_MATRIX(stats.get(), 4, band + 1));
        }
    }
    // Red, green and blue as stored are shown as green, blue and red.
    EXPECT_NEAR(means[1][0], means[0][2], 3);
    EXPECT_NEAR(means[1][1], means[0][0], 3);
    EXPECT_NEAR(means[1][2], means[0][1], 3);
    // In a grey picture the three means would agree, and the checks above would pass with no
    // conversion at all. Red has to move by more than 5 for them to count.
    EXPECT_GT(std::abs(means[1][0] - means[0][0]), 5);
}

TEST(ImagingSave, KeepsOrientationAndDropsCameraAndLocation) {
    TemporaryTree tree;
    const std::string exif = exifWithOrientationAndGps();
    GObjectRef<VipsImage> plain =
        imageFromPixels(24, 16, 3, std::vector<unsigned char>(24 * 16 * 3, 90));
    GObjectRef<VipsImage> tagged;
    // The metadata goes onto a copy, so plain stays as it was made.
    ASSERT_EQ(vips_copy(plain.get(), tagged.out(), nullptr), 0);
    vips_image_set_blob_copy(tagged.get(), VIPS_META_EXIF_NAME, exif.data(), exif.size());
    vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, 6);
    writeImage(tagged.get(), tree.root() / "phone.jpg", ".jpg");
    const GObjectRef<VipsImage> fixture = decode(tree.root() / "phone.jpg");
    // The fixture is checked first: if the tags had not reached the file, finding none in the
    // copies would prove nothing.
    ASSERT_EQ(orientationOf(fixture.get()), 6);
    ASSERT_TRUE(hasFieldStartingWith(fixture.get(), "exif-ifd3-GPSLatitude"));
    ASSERT_TRUE(hasFieldStartingWith(fixture.get(), "exif-ifd0-Make"));

    // The colour-managed load is the picture as it displays, turned a quarter.
    const auto source = load(tree.root() / "phone.jpg", true);
    ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(source->GetWidth(), 16u);
    EXPECT_EQ(source->GetHeight(), 24u);
    for (const FormatCase& format : kFormats) {
        SCOPED_TRACE(format.magicName);
        const fs::path copy = tree.root() / (std::string("copy") + format.ending);
        ASSERT_EQ(drawAndSave(*source, 8, 12, copy, format.encoder), Gdiplus::Ok);
        const GObjectRef<VipsImage> written = decode(copy);
        ASSERT_TRUE(written);
        EXPECT_FALSE(hasFieldStartingWith(written.get(), "exif-ifd3"));
        EXPECT_FALSE(hasFieldStartingWith(written.get(), "exif-ifd0-Make"));
        // Searching the raw bytes also catches the make in a place that libvips does not list as a
        // field.
        EXPECT_EQ(readFile(copy).find("TavroCam"), std::string::npos);
        // JPEG and TIFF copies are stored as the source is, the others upright.
        const std::string ending = format.ending;
        const bool tagged = ending == ".jpg" || ending == ".tif";
        // The copy displays as 8 x 12. Stored on its side it is 12 x 8 with orientation 6, which a
        // viewer turns back to 8 x 12.
        EXPECT_EQ(written.get()->Xsize, tagged ? 12 : 8);
        if (tagged) {
            EXPECT_EQ(orientationOf(written.get()), 6);
        } else {
            // 0 means no tag and 1 means upright, and neither makes a viewer turn the picture.
            EXPECT_LE(orientationOf(written.get()), 1);
        }
    }
}

// A turn other than a mirror needs the scaled picture whole, and its bytes come out of
// the memory budget with the decoder's.
TEST(ImagingSave, APictureTurnedUprightHoldsItsPixelsInTheBudget) {
    TemporaryTree tree;
    const fs::path path = tree.root() / "turned.png";
    writeTestImage(path, 40, 30, false, 6);
    struct Case {
        int upright;
        int width, height; // of the result
        std::size_t added; // beyond the decoder's share
    };
    // The size asked for is the stored one, 20 x 14. Orientation 2 is a mirror, which keeps the
    // shape and adds nothing; 6 is a quarter turn, which gives 14 x 20 and adds 20 x 14 pixels of
    // 3 bytes, 840 in all. The case with 0 has to come first, as it sets decoderShare for the
    // others.
    const Case cases[] = {{0, 20, 14, 0}, {2, 20, 14, 0}, {6, 14, 20, 20 * 14 * 3}};
    std::size_t decoderShare = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upright);
        std::shared_ptr<const Gdiplus::ImageSource> source;
        ASSERT_EQ(Gdiplus::ImageSource::open(wide(path).c_str(),
                                             Gdiplus::ImageSource::HeaderRead::Whole, source),
                  Gdiplus::Ok);
        // Declared before pixels and so destroyed after them, which keeps the bytes counted for as
        // long as the picture lives.
        Gdiplus::MemoryBudget::Reservation reservation;
        GObjectRef<VipsImage> pixels;
        ASSERT_EQ(Gdiplus::renderScaled(*source, true, 20, 14, c.upright, pixels, reservation),
                  Gdiplus::Ok);
        EXPECT_EQ(pixels.get()->Xsize, c.width);
        EXPECT_EQ(pixels.get()->Ysize, c.height);
        if (c.upright == 0) {
            decoderShare = reservation.bytes();
        }
        EXPECT_EQ(reservation.bytes(), decoderShare + c.added);
    }
}

// libvips' own file functions take a bracketed tail of a name as options, so frame.gif[1] would
// mean frame.gif with an option. Here both the source and the copy must use the name whole.
TEST(ImagingSave, NamesWithBracketsAreOrdinaryNames) {
    TemporaryTree tree;
    for (const char* name : {"photo[1].jpg", "frame.gif[1]", "scan[Q=1].tif"}) {
        SCOPED_TRACE(name);
        const fs::path folder = tree.makeFolder(std::string("in-") + name);
        writeTestImage(folder / "a.png", 30, 20);
        // Made under a plain name and then renamed, so PNG bytes stand behind each of these
        // endings and the load has to go by content.
        fs::rename(folder / "a.png", folder / name);
        const auto source = load(folder / name, true);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        EXPECT_EQ(source->GetWidth(), 30u);
        const fs::path copy = tree.makeFolder(std::string("out-") + name) / name;
        ASSERT_EQ(drawAndSave(*source, 15, 10, copy, L"JPEG"), Gdiplus::Ok);
        // An exact list: neither a temporary nor a file named by the part before a bracket may
        // appear.
        EXPECT_EQ(namesIn(copy.parent_path()), std::vector<std::string>{name});
        EXPECT_EQ(readImageInfo(copy).width, 15);
    }
}

namespace {

// Lowers the file size limit for one scope; writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    // Only the soft limit goes down. The hard one stays, so the destructor can raise the soft
    // limit again without privileges. The limit holds for the whole process, other threads and log
    // files included, so keep the scope to the save under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // SIGXFSZ ends the process by default; when it is ignored, the write returns an error.
        // This comes before the limit is lowered, so no write can meet the signal in between.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit goes up while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the old limit and handler a second time, perhaps while another limit is
    // in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

} // namespace

// Runs one save per case and compares the folder's names and the old copy's content with those
// from before. The cases fail at different stages: writing the bytes, decoding the source, or
// reaching the destination folder.
TEST(ImagingSave, AFailedSaveLeavesNoFileAndTheOldCopyUntouched) {
    TemporaryTree tree;
    // Noise does not compress, so every encoding of it passes the lowered size limit.
    const GObjectRef<VipsImage> noisy = greyNoise(160, 120, 80.0);
    writeImage(noisy.get(), tree.root() / "source/noise.png", ".png");
    writeImage(noisy.get(), tree.root() / "source/noise.jpg", ".jpg");
    writeTestImage(tree.root() / "source/whole.jpg", 200, 200);
    const std::string whole = readFile(tree.root() / "source/whole.jpg");
    // Six tenths of the file keeps the header, so load still succeeds and the cut is met only when
    // the pixels are decoded.
    tree.write("source/cut.jpg", whole.substr(0, whole.size() * 6 / 10));
    tree.write("file", "a file, not a folder");
    const fs::path locked = tree.makeFolder("locked");

    struct FailureCase {
        const char* what;
        const char* source;
        const wchar_t* encoder;
        fs::path destination;
        bool fileSizeLimit;
        Status expected;
        int side = 0; // of a square copy; 0 for 160 x 120
    };
    const fs::path out = tree.makeFolder("out");
    // A failed write is the system's failure; a source that cannot be decoded fails the
    // encoding.
    std::vector<FailureCase> cases = {
        {"size limit, PNG", "noise.png", L"PNG", out / "copy.png", true, Gdiplus::Win32Error},
        {"size limit, TIFF", "noise.png", L"TIFF", out / "copy.tif", true, Gdiplus::Win32Error},
        {"size limit, BMP", "noise.png", L"BMP", out / "copy.bmp", true, Gdiplus::Win32Error},
        {"size limit, JPEG", "noise.png", L"JPEG", out / "copy.jpg", true, Gdiplus::Win32Error},
        {"size limit, JPEG copy of a JPEG at its size", "noise.jpg", L"JPEG", out / "copy.jpg",
         true, Gdiplus::Win32Error},
        {"truncated source", "cut.jpg", L"JPEG", out / "copy.jpg", false, Gdiplus::GenericError},
        {"truncated source, copy at its size", "cut.jpg", L"JPEG", out / "copy.jpg", false,
         Gdiplus::GenericError, 200},
        {"truncated source, PNG copy", "cut.jpg", L"PNG", out / "copy.png", false,
         Gdiplus::GenericError},
        {"missing folder", "noise.png", L"PNG", tree.root() / "none/copy.png", false,
         Gdiplus::FileNotFound},
        {"folder is a file", "noise.png", L"PNG", tree.root() / "file/copy.png", false,
         Gdiplus::FileNotFound},
    };
    if (geteuid() != 0) {
        // Permissions do not hold the superuser back.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        // The rights to read and search remain, so the folder can be listed before and after,
        // while creating a name in it is refused.
        cases.push_back({"unwritable folder", "noise.png", L"PNG", locked / "copy.png", false,
                         Gdiplus::AccessDenied});
    }
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = c.destination.parent_path();
        const bool folderExists = fs::is_directory(folder);
        // The locked folder gets no old copy, and the two destinations without a folder have
        // nowhere to put one.
        if (folderExists && folder != locked) {
            tree.write(fs::relative(c.destination, tree.root()).string(), "the old copy");
        }
        // Taken after the old copy is written, so that file and those of earlier cases belong to
        // the expected list.
        const std::vector<std::string> before =
            folderExists ? namesIn(folder) : std::vector<std::string>{};
        const auto source = load(tree.root() / "source" / c.source, true);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        const int width = c.side == 0 ? 160 : c.side;
        const int height = c.side == 0 ? 120 : c.side;
        Status status = Gdiplus::Ok;
        if (c.fileSizeLimit) {
            // Lifted at the closing brace, before the checks below, whose messages may themselves
            // go to a file. Loading the source and writing the old copy stay outside it too.
            const FileSizeLimit limit(4096);
            status = drawAndSave(*source, width, height, c.destination, c.encoder);
        } else {
            status = drawAndSave(*source, width, height, c.destination, c.encoder);
        }
        EXPECT_EQ(status, c.expected);
        if (folderExists) {
            EXPECT_EQ(namesIn(folder), before);
        }
        if (folderExists && folder != locked) {
            EXPECT_EQ(readFile(c.destination), "the old copy");
        }
    }
}

TEST(ImagingSave, ReplacesAnExistingCopyWhole) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "source.png", 50, 40);
    // Not a picture, so the checks that read the file as PNG can pass only on the new content.
    tree.write("out/copy.png", std::string(100000, 'x'));
    const auto source = load(tree.root() / "source.png", true);
    ASSERT_EQ(drawAndSave(*source, 25, 20, tree.root() / "out/copy.png", L"PNG"), Gdiplus::Ok);
    EXPECT_EQ(namesIn(tree.root() / "out"), std::vector<std::string>{"copy.png"});
    EXPECT_EQ(readImageInfo(tree.root() / "out/copy.png").width, 25);
    // The width alone could come from the header; a full decode shows that the rest was written
    // too.
    EXPECT_TRUE(decodesFully(tree.root() / "out/copy.png"));
}

// A save into an open folder goes where the handle points, whatever its path has become,
// and replaces a link of the copy's name instead of writing through it.
TEST(ImagingSave, ASaveIntoAFolderGoesThroughItsHandle) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "source.png", 20, 10);
    tree.write("victim.png", "the victim");
    tree.makeFolder("out");
    fs::create_symlink(tree.root() / "victim.png", tree.root() / "out" / "link.png");
    const FolderHandle folder = FolderHandle::open(wide(tree.root() / "out").c_str());
    // From here the handle and the path part ways: the handle still refers to the folder now named
    // moved, while the path out leads to the tree's root. A save that went back to the path would
    // put copy.png in the root, which is checked at the end.
    fs::rename(tree.root() / "out", tree.root() / "moved");
    fs::create_directory_symlink(tree.root(), tree.root() / "out");
    const auto source = load(tree.root() / "source.png", true);
    Gdiplus::Graphics screen(HWND{nullptr});
    Gdiplus::Bitmap scaled(10, 5, &screen);
    Gdiplus::Graphics surface(&scaled);
    ASSERT_EQ(surface.DrawImage(source.get(), 0, 0, 10, 5), Gdiplus::Ok);
    const CLSID png = encoderFor(L"PNG");

    EXPECT_EQ(scaled.Save(folder, L"copy.png", &png), Gdiplus::Ok);
    EXPECT_EQ(scaled.Save(folder, L"link.png", &png), Gdiplus::Ok);
    // The name must not lead out of the folder: from moved, this one would climb into the root.
    EXPECT_EQ(scaled.Save(folder, L"../escape.png", &png), Gdiplus::InvalidParameter);
    EXPECT_EQ(readImageInfo(tree.root() / "moved" / "copy.png").width, 10);
    // Writing through the link would have left it in place and changed victim.png.
    EXPECT_FALSE(fs::is_symlink(tree.root() / "moved" / "link.png"));
    EXPECT_EQ(readImageInfo(tree.root() / "moved" / "link.png").width, 10);
    EXPECT_EQ(readFile(tree.root() / "victim.png"), "the victim");
    EXPECT_FALSE(fs::exists(tree.root() / "copy.png"));
    EXPECT_FALSE(fs::exists(tree.root() / "escape.png"));
}

// A complete copy whose rename fails (its name is taken by a folder) fails with that reason, leaves
// no temporary and the folder untouched, whichever way the copy was made.
TEST(ImagingSave, ACopyThatCannotTakeItsNameFailsWithTheReason) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "source.png", 20, 10);
    // Writing a file below copy.png makes copy.png a folder, and not an empty one, so a rename
    // cannot replace it.
    tree.write("out/copy.png/inside", "kept");
    const auto source = load(tree.root() / "source.png", true);
    // Both ways need the check: a named temporary has to be deleted after the failure, while an
    // unnamed file vanishes once closed.
    for (const bool namedOnly : {false, true}) {
        SCOPED_TRACE(namedOnly ? "named temporary" : "unnamed file");
        Gdiplus::ReplacingFile::useNamedTemporariesOnly(namedOnly);
        const Status status = drawAndSave(*source, 10, 5, tree.root() / "out/copy.png", L"PNG");
        // Switched back before the checks, since later saves would otherwise inherit the setting.
        Gdiplus::ReplacingFile::useNamedTemporariesOnly(false);
        EXPECT_EQ(status, Gdiplus::AccessDenied);
        EXPECT_EQ(Gdiplus::takeFailureReason(),
                  "the copy's name is taken: a folder of that name is in the way");
        // Lists what lies below out, so a temporary beside the folder or inside it would show.
        EXPECT_EQ(entriesBelow(tree.root() / "out"),
                  (std::set<std::string>{"copy.png/", "copy.png/inside"}));
    }
}

// Six threads share five formats: 5 % 5 is 0, so threads 0 and 5 both use BMP. Sources differ in
// width, 80 + i, and copies in height, 30 + i, so a result handed to the wrong thread shows.
TEST(ImagingSave, ImagesOnSeveralThreadsAtOnce) {
    TemporaryTree tree;
    constexpr int kThreads = 6;
    for (int i = 0; i < kThreads; ++i) {
        writeTestImage(tree.root() /
                           ("in" + std::to_string(i) + kFormats[i % kReadableFormats].ending),
                       80 + i, 60);
    }
    // Starts as a failure, so a worker whose load fails leaves a status that the check below
    // rejects. A worker writes only its own element and the vector keeps its size, so no lock is
    // needed.
    std::vector<Status> statuses(kThreads, Gdiplus::GenericError);
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value, because the loop goes on changing it while the worker runs.
        workers.emplace_back([&, i] {
            const FormatCase& format = kFormats[i % kReadableFormats];
            const auto source =
                load(tree.root() / ("in" + std::to_string(i) + format.ending), true);
            if (source->GetLastStatus() == Gdiplus::Ok) {
                statuses[i] = drawAndSave(*source, 40, 30 + i,
                                          tree.root() / ("out" + std::to_string(i) + format.ending),
                                          format.encoder);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Each copy has the pixels of the same copy made alone on this thread afterwards.
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        const FormatCase& format = kFormats[i % kReadableFormats];
        EXPECT_EQ(statuses[i], Gdiplus::Ok);
        const fs::path copy = tree.root() / ("out" + std::to_string(i) + format.ending);
        const ImageInfo info = readImageInfo(copy);
        EXPECT_EQ(info.format, format.magicName);
        EXPECT_EQ(info.height, 30 + i);
        const auto source = load(tree.root() / ("in" + std::to_string(i) + format.ending), true);
        ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
        const fs::path alone = tree.root() / ("alone" + std::to_string(i) + format.ending);
        ASSERT_EQ(drawAndSave(*source, 40, 30 + i, alone, format.encoder), Gdiplus::Ok);
        const GObjectRef<VipsImage> concurrent = decode(copy);
        const GObjectRef<VipsImage> expected = decode(alone);
        ASSERT_TRUE(concurrent);
        ASSERT_TRUE(expected);
        expectSameLayout(concurrent.get(), expected.get());
        const std::vector<unsigned char> pixels = pixelsOf(concurrent.get());
        // Two empty vectors would be equal as well, so the comparison needs this check.
        EXPECT_FALSE(pixels.empty());
        EXPECT_TRUE(pixels == pixelsOf(expected.get()));
    }
}

namespace {

// A smooth picture: red rises left to right, green top to bottom, blue stays.
GObjectRef<VipsImage> gradient(int width, int height) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 brings the last column to exactly 255, so width and height
            // must be at least 2. For width 96, column 48 gives 12240 / 95 = 128 and column 95
            // gives 255.
            pixels.push_back(static_cast<unsigned char>(255 * x / (width - 1)));
            pixels.push_back(static_cast<unsigned char>(255 * y / (height - 1)));
            pixels.push_back(128);
        }
    }
    return imageFromPixels(width, height, 3, pixels);
}

// Averages the absolute difference per sample: {10, 20} against {13, 19} gives (3 + 1) / 2 = 2.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    // Unequal or empty input counts as the largest possible difference. Returning 0 would pass the
    // caller's upper bound, and going on with empty input would divide by zero.
    if (a.size() != b.size() || a.empty()) {
        return 255;
    }
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        total += std::abs(int(a[i]) - int(b[i]));
    }
    return total / static_cast<double>(a.size());
}

// A row for the tests that call saveImage directly, which takes an EncoderFormat and not an
// encoder's name.
struct LossyCase {
    Gdiplus::EncoderFormat format;
    const char* magicName;
    const char* ending;
};

const LossyCase kLossyFormats[] = {
    {Gdiplus::EncoderFormat::Webp, "WEBP", ".webp"},
    {Gdiplus::EncoderFormat::Avif, "AVIF", ".avif"},
    {Gdiplus::EncoderFormat::Jxl, "JXL", ".jxl"},
};

} // namespace

// Uses two pictures for two questions. The gradient has little detail to lose, so its mean error
// should stay small; noise is all detail, so the quality setting weighs heavily on its file size.
TEST(ImagingSave, WebpAvifAndJxlCopiesDecodeCloseToTheirPixelsAtTheQualityAsked) {
    TemporaryTree tree;
    const GObjectRef<VipsImage> smooth = gradient(96, 64);
    const GObjectRef<VipsImage> noise = greyNoise(96, 64, 40);
    const std::vector<unsigned char> smoothPixels = pixelsOf(smooth.get());
    for (const LossyCase& c : kLossyFormats) {
        SCOPED_TRACE(c.magicName);
        // Asked first, so a missing encoder is reported with its reason and not as a failed save.
        ASSERT_EQ(Gdiplus::missingEncoderReason(c.format), "");
        const fs::path copy = tree.root() / (std::string("smooth") + c.ending);
        ASSERT_EQ(Gdiplus::saveImage(smooth.get(), 0, c.format, copy.string()), Gdiplus::Ok);
        const ImageInfo info = readImageInfo(copy);
        EXPECT_EQ(info.format, c.magicName);
        EXPECT_EQ(info.width, 96);
        EXPECT_EQ(info.height, 64);
        const GObjectRef<VipsImage> written = decode(copy);
        ASSERT_TRUE(written);
        // An added alpha band would also change the sample count, which meanDifference answers
        // with 255.
        ASSERT_EQ(written.get()->Bands, 3);
        EXPECT_LT(meanDifference(pixelsOf(written.get()), smoothPixels), 3.0);

        // A lower quality gives a smaller file of the same picture.
        const fs::path low = tree.root() / (std::string("low") + c.ending);
        const fs::path high = tree.root() / (std::string("high") + c.ending);
        ASSERT_EQ(Gdiplus::saveImage(noise.get(), 0, c.format, low.string(), 30), Gdiplus::Ok);
        ASSERT_EQ(Gdiplus::saveImage(noise.get(), 0, c.format, high.string(), 90), Gdiplus::Ok);
        EXPECT_LT(readFile(low).size(), readFile(high).size());
    }
}

// A copy's bytes depend on its pixels and quality only: not on libvips' thread count nor on
// the thread that encodes it (the AV1 encoder's own thread count is fixed).
TEST(ImagingSave, WebpAvifAndJxlCopiesAreTheSameBytesOnOneThreadOrMany) {
    TemporaryTree tree;
    const GObjectRef<VipsImage> noise = greyNoise(300, 200, 40);
    for (const LossyCase& c : kLossyFormats) {
        SCOPED_TRACE(c.magicName);
        const fs::path one = tree.root() / (std::string("one") + c.ending);
        const fs::path many = tree.root() / (std::string("many") + c.ending);
        const fs::path other = tree.root() / (std::string("other") + c.ending);
        ASSERT_EQ(Gdiplus::saveImage(noise.get(), 0, c.format, one.string()), Gdiplus::Ok)
            << Gdiplus::takeFailureReason();
        // The setting belongs to libvips as a whole. It is put back before the status is asserted,
        // because a failed assertion leaves the test at once and would leave 8 in force for later
        // tests.
        const int concurrency = vips_concurrency_get();
        vips_concurrency_set(8);
        const Status status = Gdiplus::saveImage(noise.get(), 0, c.format, many.string());
        vips_concurrency_set(concurrency);
        ASSERT_EQ(status, Gdiplus::Ok);
        Status otherStatus = Gdiplus::GenericError;
        // Joined in the same statement, so otherStatus is settled before it is read and outlives
        // the thread that refers to it.
        std::thread([&] {
            otherStatus = Gdiplus::saveImage(noise.get(), 0, c.format, other.string());
        }).join();
        ASSERT_EQ(otherStatus, Gdiplus::Ok);
        const std::string bytes = readFile(one);
        // Files that are equal but empty would satisfy the two comparisons below.
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(readFile(many) == bytes);
        EXPECT_TRUE(readFile(other) == bytes);
    }
}

// The invented saver name brings out the refusal even where libvips has all the real savers. The
// message has to name both the format and the saver looked for.
TEST(ImagingSave, AFormatThePlatformCannotWriteIsNamedWithItsReason) {
    EXPECT_EQ(Gdiplus::missingSaverReason("webpsave_target", "WebP"), "");
    EXPECT_EQ(Gdiplus::missingSaverReason("nosuchsave_target", "Example"),
              "this platform cannot write Example: libvips has no nosuchsave_target saver");
    // These five are asked through missingEncoderReason, which takes the format itself, while the
    // calls above pass a saver's name.
    for (const Gdiplus::EncoderFormat format :
         {Gdiplus::EncoderFormat::Jpeg, Gdiplus::EncoderFormat::Png, Gdiplus::EncoderFormat::Gif,
          Gdiplus::EncoderFormat::Tiff, Gdiplus::EncoderFormat::Bmp}) {
        EXPECT_EQ(Gdiplus::missingEncoderReason(format), "");
    }
}
