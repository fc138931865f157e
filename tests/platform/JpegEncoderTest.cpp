#include "JpegEncoder.h"
#include "CorpusManifest.h"
#include "DescriptorTarget.h"
#include "ImagePipeline.h"
#include "ImageSaver.h"
#include "ImageSource.h"
#include "ImagingFixtures.h"
#include "JpegCopy.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::JpegEncoder;

// libvips' saver with the options the JPEG copies take.
int encodeWithLibvips(VipsImage* image, VipsTarget* target) {
    return vips_jpegsave_target(
        image, target, "Q", 90, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding",
        JpegEncoder::optimisesCoding(image->Xsize, image->Ysize) ? TRUE : FALSE, nullptr);
}

int encodeWithOurs(VipsImage* image, VipsTarget* target) {
    return JpegEncoder::encode(image, target) == Gdiplus::CodecStatus::Ok ? 0 : -1;
}

struct Encoded {
    int result = -1;
    std::string file;
};

template <typename Encode> Encoded encodeToMemory(VipsImage* image, const Encode& encode) {
    GObjectRef<VipsTarget> target(vips_target_new_to_memory());
    Encoded encoded;
    encoded.result = encode(image, target.get());
    vips_error_clear();
    if (encoded.result == 0) {
        encoded.file = writtenTo(target.get());
    }
    return encoded;
}

// A picture with the fields a copy may carry: resolution, its unit and the orientation.
struct PictureCase {
    const char* what;
    int width;
    int height;
    int bands;
    VipsInterpretation type;
    double xres; // pixels a millimetre
    double yres;
    const char* unit; // null for none
    int orientation;  // 0 for none
};

GObjectRef<VipsImage> pictureOf(const PictureCase& c) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(c.width) * c.height * c.bands);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>(i * 7 + (i / 13) * 31);
    }
    const GObjectRef<VipsImage> plain = imageFromPixels(c.width, c.height, c.bands, pixels, c.type);
    GObjectRef<VipsImage> image;
    if (vips_copy(plain.get(), image.out(), "xres", c.xres, "yres", c.yres, nullptr) != 0) {
        return {};
    }
    if (c.unit != nullptr) {
        vips_image_set_string(image.get(), VIPS_META_RESOLUTION_UNIT, c.unit);
    }
    if (c.orientation != 0) {
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, c.orientation);
    }
    return image;
}

// Whether the running libvips is 8.14, whose saver's files (with libexif 0.6.24 and
// libjpeg-turbo) ours equal byte for byte; with another, says so once.
bool savesLibvips814Files() {
    static const bool same = libvipsIs814OrSay(
        "JPEG files compared by their pixels and fields, not byte for byte with 8.14's");
    return same;
}

struct Decoded {
    GObjectRef<VipsImage> image;
    int orientation = 0;
    std::string unit;
};

Decoded decodeFile(const std::string& file) {
    Decoded decoded;
    decoded.image =
        GObjectRef<VipsImage>(vips_image_new_from_buffer(file.data(), file.size(), "", nullptr));
    if (decoded.image) {
        VipsImage* image = decoded.image.get();
        if (vips_image_get_int(image, VIPS_META_ORIENTATION, &decoded.orientation) != 0) {
            decoded.orientation = 0;
        }
        const char* unit = nullptr;
        if (vips_image_get_string(image, VIPS_META_RESOLUTION_UNIT, &unit) == 0) {
            decoded.unit = unit;
        }
    }
    vips_error_clear();
    return decoded;
}

// Our file decodes to the pixels, orientation and resolution unit of the one libvips'
// saver writes. The orientation ours holds.
int expectSameDecoded(const std::string& ours, const std::string& libvips) {
    const Decoded theirs = decodeFile(libvips);
    const Decoded mine = decodeFile(ours);
    EXPECT_TRUE(theirs.image);
    EXPECT_TRUE(mine.image);
    if (!theirs.image || !mine.image) {
        return 0;
    }
    expectSameLayout(mine.image.get(), theirs.image.get());
    EXPECT_EQ(mine.orientation, theirs.orientation);
    EXPECT_EQ(mine.unit, theirs.unit);
    const std::vector<unsigned char> pixels = pixelsOf(mine.image.get());
    EXPECT_FALSE(pixels.empty());
    EXPECT_TRUE(pixels == pixelsOf(theirs.image.get()));
    return mine.orientation;
}

// With libvips 8.14 our file is libvips' byte for byte; with another, it decodes the same.
void expectLibvipsCopy(const std::string& ours, const std::string& libvips) {
    if (savesLibvips814Files()) {
        EXPECT_TRUE(ours == libvips);
    } else {
        expectSameDecoded(ours, libvips);
    }
}

// Our file for the picture decodes to the pixels, orientation and resolution of the one
// libvips' saver writes, and with libvips 8.14 is that file.
void expectLibvipsFile(const PictureCase& c, const TestMetadata& metadata = {}) {
    const GObjectRef<VipsImage> image = pictureOf(c);
    ASSERT_TRUE(image);
    const std::pair<const char*, const std::string*> fields[] = {
        {VIPS_META_EXIF_NAME, &metadata.exif},
        {VIPS_META_XMP_NAME, &metadata.xmp},
        {VIPS_META_IPTC_NAME, &metadata.iptc},
    };
    for (const auto& [name, value] : fields) {
        if (!value->empty()) {
            vips_image_set_blob_copy(image.get(), name, value->data(), value->size());
        }
    }
    ASSERT_TRUE(JpegEncoder::accepts(image.get()));
    const Encoded expected = encodeToMemory(image.get(), encodeWithLibvips);
    const Encoded ours = encodeToMemory(image.get(), encodeWithOurs);
    ASSERT_EQ(expected.result, 0);
    ASSERT_EQ(ours.result, 0);
    if (savesLibvips814Files()) {
        EXPECT_TRUE(ours.file == expected.file);
    }
    EXPECT_EQ(expectSameDecoded(ours.file, expected.file), c.orientation == 0 ? 1 : c.orientation);
}

TEST(JpegEncoder, WritesTheFileLibvipsWritesForEachKindOfPicture) {
    constexpr double k72Dpi = 72.0 / 25.4;
    const PictureCase kCases[] = {
        {"RGB, one pixel", 1, 1, 3, VIPS_INTERPRETATION_sRGB, k72Dpi, k72Dpi, nullptr, 0},
        {"RGB, odd size, orientation 6", 37, 23, 3, VIPS_INTERPRETATION_sRGB, k72Dpi, k72Dpi,
         nullptr, 6},
        {"RGB, 300 dpi", 40, 33, 3, VIPS_INTERPRETATION_sRGB, 300.0 / 25.4, 300.0 / 25.4, "in", 1},
        {"RGB, resolution in centimetres", 17, 40, 3, VIPS_INTERPRETATION_sRGB, 11.811, 2.5, "cm",
         8},
        {"RGB, no resolution unit", 17, 9, 3, VIPS_INTERPRETATION_sRGB, 1.0, 2.0, "none", 3},
        {"RGB, no resolution", 16, 16, 3, VIPS_INTERPRETATION_sRGB, 0.0, 0.0, nullptr, 0},
        {"grey", 33, 65, 1, VIPS_INTERPRETATION_B_W, 3.0, 3.0, nullptr, 2},
        {"CMYK", 29, 31, 4, VIPS_INTERPRETATION_CMYK, k72Dpi, k72Dpi, nullptr, 5},
        {"RGB, wider than a strip of rows", 300, 70, 3, VIPS_INTERPRETATION_sRGB, k72Dpi, k72Dpi,
         nullptr, 0},
    };
    for (const PictureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        expectLibvipsFile(c);
    }
}

// The EXIF block for every orientation (none and 1 to 8) under every resolution unit (none
// recorded, inches, centimetres, none), at a resolution that is and one that is not 72 dpi.
TEST(JpegEncoder, WritesLibvipsExifBlockForEachOrientationAndUnit) {
    const char* const kUnits[] = {nullptr, "in", "cm", "none"};
    const double kResolutions[] = {72.0 / 25.4, 11.811};
    for (const char* unit : kUnits) {
        for (const double resolution : kResolutions) {
            for (int orientation = 0; orientation <= 8; ++orientation) {
                const PictureCase c = {
                    "",   9,          7, 3, VIPS_INTERPRETATION_sRGB, resolution, resolution / 2,
                    unit, orientation};
                SCOPED_TRACE(testing::Message()
                             << "unit " << (unit ? unit : "unset") << ", " << resolution
                             << " a mm, orientation " << orientation);
                expectLibvipsFile(c);
            }
        }
    }
}

// A copy that keeps its source's EXIF, XMP and IPTC.
TEST(JpegEncoder, WritesTheFileLibvipsWritesForAPictureWithMetadata) {
    const PictureCase c = {"", 21, 13, 3, VIPS_INTERPRETATION_sRGB, 11.811, 11.811, "cm", 6};
    TestMetadata metadata = photoMetadata(true);
    expectLibvipsFile(c, metadata);
    SCOPED_TRACE("EXIF alone");
    metadata.xmp.clear();
    metadata.iptc.clear();
    expectLibvipsFile(c, metadata);
}

TEST(JpegEncoder, LeavesOtherPicturesToLibvips) {
    const PictureCase rgb = {"", 8, 8, 3, VIPS_INTERPRETATION_sRGB, 1.0, 1.0, nullptr, 0};
    struct RefusedCase {
        const char* what;
        PictureCase picture;
        const char* field; // a metadata field set on it, or null
    };
    const RefusedCase kCases[] = {
        {"RGBA", {"", 8, 8, 4, VIPS_INTERPRETATION_sRGB, 1.0, 1.0, nullptr, 0}, nullptr},
        {"grey and alpha", {"", 8, 8, 2, VIPS_INTERPRETATION_B_W, 1.0, 1.0, nullptr, 0}, nullptr},
        {"three grey bands", {"", 8, 8, 3, VIPS_INTERPRETATION_B_W, 1.0, 1.0, nullptr, 0}, nullptr},
        {"CIELAB", {"", 8, 8, 3, VIPS_INTERPRETATION_LAB, 1.0, 1.0, nullptr, 0}, nullptr},
        {"a resolution past the EXIF rational",
         {"", 8, 8, 3, VIPS_INTERPRETATION_sRGB, 2e5, 1.0, nullptr, 0},
         nullptr},
        {"an ICC profile", rgb, VIPS_META_ICC_NAME},
        {"an EXIF field", rgb, "exif-ifd0-Artist"},
    };
    for (const RefusedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const GObjectRef<VipsImage> image = pictureOf(c.picture);
        ASSERT_TRUE(image);
        if (c.field != nullptr) {
            vips_image_set_string(image.get(), c.field, "x");
        }
        EXPECT_FALSE(JpegEncoder::accepts(image.get()));
    }
}

// A write that fails fails the encoding with the target's errno, as libvips' saver does.
TEST(JpegEncoder, AFailedWriteFailsTheEncoding) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    const PictureCase picture = {"", 640, 480, 3, VIPS_INTERPRETATION_sRGB, 1.0, 1.0, nullptr, 0};
    for (const auto encode : {encodeWithLibvips, encodeWithOurs}) {
        const GObjectRef<VipsImage> image = pictureOf(picture);
        Gdiplus::DescriptorTarget target(full);
        EXPECT_EQ(encode(image.get(), target.get()), -1);
        EXPECT_EQ(target.writeError(), ENOSPC);
        vips_error_clear();
    }
    ::close(full);
}

// A reduced copy of a JPEG is its decode at the smallest of the decoder's scales that
// leaves at least 1.5 times the copy, reduced with Lanczos3: a half is decoded whole, since
// the decoder's own halving is softer.
TEST(JpegEncoder, ReducedCopiesAreLanczosFromAtLeastOneAndAHalfTimesTheirSize) {
    TemporaryTree tree;
    const fs::path path = tree.root() / "noise.jpg";
    writeImage(greyNoise(480, 480, 60.0).get(), path, ".jpg");
    struct ScaleCase {
        int side;
        int shrink; // the decoder's
    };
    for (const ScaleCase c :
         {ScaleCase{480, 1}, {240, 1}, {161, 1}, {160, 2}, {120, 2}, {80, 4}, {60, 4}, {30, 8}}) {
        SCOPED_TRACE("copy of " + std::to_string(c.side));
        std::shared_ptr<const Gdiplus::ImageSource> source;
        ASSERT_EQ(Gdiplus::ImageSource::open(wide(path).c_str(),
                                             Gdiplus::ImageSource::HeaderRead::SizeFirst, source),
                  Gdiplus::Ok);
        EXPECT_EQ(Gdiplus::shrinkOnLoad(*source, c.side, c.side), c.shrink);
        Gdiplus::MemoryBudget::Reservation reservation;
        GObjectRef<VipsImage> copy;
        ASSERT_EQ(Gdiplus::renderScaled(*source, false, c.side, c.side, 0, copy, reservation),
                  Gdiplus::Ok);
        GObjectRef<VipsImage> decoded;
        GObjectRef<VipsImage> expected;
        ASSERT_EQ(vips_jpegload(path.c_str(), decoded.out(), "shrink", c.shrink, nullptr), 0);
        const double scale = static_cast<double>(c.side) / decoded.get()->Xsize;
        ASSERT_EQ(vips_resize(decoded.get(), expected.out(), scale, "kernel", VIPS_KERNEL_LANCZOS3,
                              nullptr),
                  0);
        GObjectRef<VipsImage> difference;
        GObjectRef<VipsImage> distance;
        double largest = -1.0;
        ASSERT_EQ(vips_subtract(copy.get(), expected.get(), difference.out(), nullptr), 0);
        ASSERT_EQ(vips_abs(difference.get(), distance.out(), nullptr), 0);
        ASSERT_EQ(vips_max(distance.get(), &largest, nullptr), 0);
        EXPECT_EQ(largest, 0.0);
    }
}

// The pipeline's pixels for one copy, as the JPEG encoder receives them.
Gdiplus::Status preparedCopy(const fs::path& path, bool colourManaged, int width, int height,
                             GObjectRef<VipsImage>& prepared) {
    std::shared_ptr<const Gdiplus::ImageSource> source;
    Gdiplus::Status status =
        Gdiplus::ImageSource::open(wide(path).c_str(),
                                   colourManaged ? Gdiplus::ImageSource::HeaderRead::Whole
                                                 : Gdiplus::ImageSource::HeaderRead::SizeFirst,
                                   source);
    if (status != Gdiplus::Ok) {
        return status;
    }
    Gdiplus::MemoryBudget::Reservation reservation;
    GObjectRef<VipsImage> pixels;
    status = Gdiplus::renderScaled(*source, colourManaged, width, height, 0, pixels, reservation);
    if (status != Gdiplus::Ok) {
        return status;
    }
    return Gdiplus::prepareForEncoder(pixels.get(), source->orientation(),
                                      Gdiplus::EncoderFormat::Jpeg, prepared);
}

class JpegEncoderCorpus : public ::testing::TestWithParam<const char*> {};

} // namespace

Encoded encodeCopyToMemory(Gdiplus::JpegCopy& copy) {
    return encodeToMemory(nullptr, [&](VipsImage*, VipsTarget* target) {
        return copy.encode(target) == Gdiplus::CodecStatus::Ok ? 0 : -1;
    });
}

// Every JPEG and PNG of one suite copied through the pipeline at a few sizes, with and
// without colour management: the encoder's file is libvips' (byte for byte with 8.14), and where
// the pixels cannot be decoded both fail. Copies of JPEGs at the decoder's own scales, whose rows
// go straight from the decoder to the encoder, give the same file or failure.
TEST_P(JpegEncoderCorpus, WritesTheFileLibvipsWritesForEveryCopy) {
    // The suite "fixtures" is the test program's own, made without the corpus; "codecs" is
    // the committed fixtures.
    const fs::path corpus =
        std::string(GetParam()) == "fixtures" ? fixtureCorpus() : suiteFolder(GetParam());
    if (!fs::exists(corpus / "MANIFEST.tsv")) {
        GTEST_SKIP() << "corpus not found: " << corpus;
    }
    // Width and height as fractions of the source's: the decoder's own scales, and one
    // that Lanczos makes.
    const double kScales[][2] = {{1.0, 1.0}, {0.5, 0.5}, {0.25, 0.25}, {0.125, 0.125}, {0.6, 0.45}};
    int compared = 0;
    for (const CorpusFile& file : readCorpusManifest(corpus, GetParam())) {
        if ((file.format != "jpeg" && file.format != "png") || file.expected == "refuse") {
            continue;
        }
        const fs::path path = corpus / file.path;
        // libvips' header is read only once the copy needs it, as a plain load does.
        std::shared_ptr<const Gdiplus::ImageSource> source;
        if (Gdiplus::ImageSource::open(wide(path).c_str(),
                                       Gdiplus::ImageSource::HeaderRead::SizeFirst,
                                       source) != Gdiplus::Ok) {
            continue;
        }
        for (const auto& scale : kScales) {
            const int width = std::max(1, static_cast<int>(source->width() * scale[0]));
            const int height = std::max(1, static_cast<int>(source->height() * scale[1]));
            for (const bool colourManaged : {false, true}) {
                SCOPED_TRACE(file.path + " at " + std::to_string(width) + "x" +
                             std::to_string(height) + (colourManaged ? ", colour managed" : ""));
                // The pipeline reads its source once, so each encoder gets its own.
                GObjectRef<VipsImage> forLibvips;
                GObjectRef<VipsImage> forOurs;
                const Gdiplus::Status prepared =
                    preparedCopy(path, colourManaged, width, height, forLibvips);
                vips_error_clear();
                if (Gdiplus::JpegCopy::applies(*source, colourManaged, width, height)) {
                    Gdiplus::JpegCopy copy(*source, width, height, source->orientation());
                    ASSERT_EQ(copy.open(), prepared);
                    if (prepared == Gdiplus::Ok) {
                        const Encoded expected =
                            encodeToMemory(forLibvips.get(), encodeWithLibvips);
                        const Encoded direct = encodeCopyToMemory(copy);
                        ASSERT_EQ(direct.result, expected.result);
                        if (expected.result == 0) {
                            expectLibvipsCopy(direct.file, expected.file);
                        }
                        compared += expected.result == 0 ? 1 : 0;
                        ASSERT_EQ(preparedCopy(path, colourManaged, width, height, forLibvips),
                                  Gdiplus::Ok);
                    }
                }
                if (prepared != Gdiplus::Ok ||
                    preparedCopy(path, colourManaged, width, height, forOurs) != Gdiplus::Ok) {
                    vips_error_clear();
                    continue;
                }
                if (!JpegEncoder::accepts(forOurs.get())) {
                    continue;
                }
                const Encoded expected = encodeToMemory(forLibvips.get(), encodeWithLibvips);
                const Encoded ours = encodeToMemory(forOurs.get(), encodeWithOurs);
                ASSERT_EQ(ours.result, expected.result);
                if (expected.result == 0) {
                    ++compared;
                    expectLibvipsCopy(ours.file, expected.file);
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Suites, JpegEncoderCorpus, ::testing::ValuesIn([] {
                             std::vector<const char*> suites =
                                 suitesPresent({"pngsuite", "imagetestsuite", "pillow",
                                                "libjpeg-turbo", "exif-orientation", "wide-gamut"});
                             suites.insert(suites.begin(), "fixtures");
                             return suites;
                         }()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
