// Where a copy's pixels go: the copy of an oriented source has the size its source
// displays at and displays as the source does, whatever its format; an enlargement maps
// pixel centres onto pixel centres, so a dot keeps its place on both axes.
#include "ConsoleCapture.h"
#include "ImageResizer.h"
#include "TemporaryTree.h"
#include "TestImages.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <vips/vips.h>

using Korin::ImageResizer;

namespace {

std::wstring wide(const std::filesystem::path& path) {
    return TextCodec::decodeUtf8(path.string());
}

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// The result of a libvips operation that writes its output to out, or null.
template <typename Operation> Image made(const Operation& operation) {
    VipsImage* out = nullptr;
    if (operation(&out) != 0) {
        vips_error_clear();
        return nullptr;
    }
    return Image(out);
}

// The first three bands of a file's pixels as it displays: turned by its orientation tag.
Image displayed(const std::filesystem::path& path) {
    const Image loaded(vips_image_new_from_file(path.c_str(), nullptr));
    if (!loaded) {
        vips_error_clear();
        return nullptr;
    }
    const Image upright =
        made([&](VipsImage** out) { return vips_autorot(loaded.get(), out, nullptr); });
    if (!upright) {
        return nullptr;
    }
    return made(
        [&](VipsImage** out) { return vips_extract_band(upright.get(), out, 0, "n", 3, nullptr); });
}

// The mean of the absolute differences of the samples; -1 when it cannot be had.
double meanDifference(VipsImage* a, VipsImage* b) {
    const Image difference =
        made([&](VipsImage** out) { return vips_subtract(a, b, out, nullptr); });
    const Image absolute = difference == nullptr ? nullptr : made([&](VipsImage** out) {
        return vips_abs(difference.get(), out, nullptr);
    });
    double mean = -1;
    if (!absolute || vips_avg(absolute.get(), &mean, nullptr) != 0) {
        vips_error_clear();
        return -1;
    }
    return mean;
}

// The mean difference of the samples of the copy as it displays from those of the source
// as it displays, scaled to the copy's size; -1 when either cannot be read.
double differenceAsDisplayed(const std::filesystem::path& source,
                             const std::filesystem::path& copy) {
    const Image a = displayed(source);
    const Image b = displayed(copy);
    if (!a || !b) {
        return -1;
    }
    const Image scaled = made([&](VipsImage** out) {
        return vips_resize(a.get(), out, static_cast<double>(b->Xsize) / a->Xsize, "vscale",
                           static_cast<double>(b->Ysize) / a->Ysize, nullptr);
    });
    if (!scaled || scaled->Xsize != b->Xsize || scaled->Ysize != b->Ysize) {
        return -1;
    }
    return meanDifference(scaled.get(), b.get());
}

struct OrientedCase {
    const char* source; // file name; its ending picks the format
    int orientation;    // as written; 9 is no valid orientation
    const wchar_t* parameter;
    const char* parameterLine;
    int displayedWidth, displayedHeight; // of the source, as printed
    int width, height;                   // of the copy, as printed and as it displays
};

// The sources are stored as 40x30.
const OrientedCase kOrientedCases[] = {
    {"o1.jpg", 1, L"50%", "percentage = [50]", 40, 30, 20, 15},
    {"o2.jpg", 2, L"50%", "percentage = [50]", 40, 30, 20, 15},
    {"o3.jpg", 3, L"24,*", "width = [24] height = [*]", 40, 30, 24, 18},
    {"o4.jpg", 4, L"*,15", "width = [*] height = [15]", 40, 30, 20, 15},
    {"o5.jpg", 5, L"50%", "percentage = [50]", 30, 40, 15, 20},
    {"o6.jpg", 6, L"50%", "percentage = [50]", 30, 40, 15, 20},
    {"o6w.jpg", 6, L"24,*", "width = [24] height = [*]", 30, 40, 24, 32},
    {"o7.jpg", 7, L"*,20", "width = [*] height = [20]", 30, 40, 15, 20},
    {"o8.jpg", 8, L"21,25", "width = [21] height = [25]", 30, 40, 21, 25},
    {"o9.jpg", 9, L"50%", "percentage = [50]", 40, 30, 20, 15},
    {"o6.png", 6, L"24,*", "width = [24] height = [*]", 30, 40, 24, 32},
    {"o8.tif", 8, L"200%", "percentage = [200]", 30, 40, 60, 80},
    {"o3.png", 3, L"50%", "percentage = [50]", 40, 30, 20, 15},
};

} // namespace

TEST(CopyGeometry, OrientedSourcesAreCopiedAtTheSizeTheyDisplayAtAndDisplayAsTheyDo) {
    TemporaryTree tree;
    ImageResizer resizer;
    for (const OrientedCase& c : kOrientedCases) {
        const auto source = tree.root() / c.source;
        writeTestImage(source, 40, 30, false, c.orientation);
        const bool oriented = c.orientation >= 2 && c.orientation <= 8;
        const bool sidesSwapped = oriented && c.orientation >= 5;
        // JPEG and TIFF copies keep the tag and the pixels as stored; the others are upright.
        for (const char* ending : {"jpg", "tif", "png", "gif", "bmp"}) {
            const std::string name = std::string(c.source) + "." + ending;
            SCOPED_TRACE(name + " " + TextCodec::encodeUtf8(c.parameter));
            const auto copy = tree.root() / name;
            ConsoleCapture capture;
            EXPECT_TRUE(resizer.resizeFile(wide(source).c_str(), wide(copy).c_str(), c.parameter));
            EXPECT_EQ(capture.take(),
                      std::string(c.parameterLine) +
                          "\nSourceImageSize: width=" + std::to_string(c.displayedWidth) +
                          " height=" + std::to_string(c.displayedHeight) + "  " + source.string() +
                          "\nResizedImageSize: width=" + std::to_string(c.width) +
                          " height=" + std::to_string(c.height) + "  " + copy.string() + "\n");
            const ImageInfo info = readImageInfo(copy);
            const bool tagged = std::string(ending) == "jpg" || std::string(ending) == "tif";
            const bool stored = tagged && sidesSwapped;
            EXPECT_EQ(info.width, stored ? c.height : c.width);
            EXPECT_EQ(info.height, stored ? c.width : c.height);
            if (tagged && oriented) {
                EXPECT_EQ(info.orientation, c.orientation);
            } else {
                EXPECT_LE(info.orientation, 1);
            }
            // A turn or mirror the wrong way leaves a difference of 40 or more here.
            const double difference = differenceAsDisplayed(source, copy);
            EXPECT_GE(difference, 0);
            EXPECT_LT(difference, std::string(ending) == "gif" ? 8 : 4);
        }
    }
}

TEST(CopyGeometry, TheSizeQueryKeepsTheStoredSize) {
    TemporaryTree tree;
    const auto source = tree.root() / "turned.jpg";
    writeTestImage(source, 40, 30, false, 6);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ImageResizer().getImageSize(wide(source).c_str(), width, height));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
}

namespace {

// A dot of 255 on grey 128 at (7, 5) of a 16x12 grey PNG.
void writeDot(const std::filesystem::path& path) {
    std::vector<unsigned char> samples(16 * 12, 128);
    samples[5 * 16 + 7] = 255;
    const Image image(
        vips_image_new_from_memory(samples.data(), samples.size(), 16, 12, 1, VIPS_FORMAT_UCHAR));
    ASSERT_TRUE(image);
    ASSERT_EQ(vips_pngsave(image.get(), path.c_str(), nullptr), 0);
}

// The centre of the copy's difference from the grey, and its size.
struct Centre {
    double x = 0, y = 0;
    int width = 0, height = 0;
};

Centre centreOf(const std::filesystem::path& path) {
    Centre centre;
    const Image loaded(vips_image_new_from_file(path.c_str(), nullptr));
    const Image samples = loaded == nullptr ? nullptr : made([&](VipsImage** out) {
        return vips_cast(loaded.get(), out, VIPS_FORMAT_DOUBLE, nullptr);
    });
    if (!samples) {
        vips_error_clear();
        return centre;
    }
    std::size_t size = 0;
    auto* values = static_cast<double*>(vips_image_write_to_memory(samples.get(), &size));
    centre.width = samples->Xsize;
    centre.height = samples->Ysize;
    const int bands = samples->Bands;
    double sum = 0;
    for (int y = 0; y < centre.height; ++y) {
        for (int x = 0; x < centre.width; ++x) {
            const double weight = values[(y * centre.width + x) * bands] - 128;
            sum += weight;
            centre.x += weight * x;
            centre.y += weight * y;
        }
    }
    g_free(values);
    centre.x /= sum;
    centre.y /= sum;
    return centre;
}

struct DotCase {
    const wchar_t* parameter;
    int width, height;
};

} // namespace

// Source pixel x lands at (x + 0.5) * scale - 0.5 on an axis that grows.
TEST(CopyGeometry, EnlargementsKeepADotInPlaceOnBothAxes) {
    TemporaryTree tree;
    const auto source = tree.root() / "dot.png";
    writeDot(source);
    const DotCase cases[] = {
        {L"200%", 32, 24},  {L"400%", 64, 48},  {L"40,*", 40, 30}, {L"*,36", 48, 36},
        {L"40,33", 40, 33}, {L"24,48", 24, 48}, {L"32,6", 32, 6},  {L"8,36", 8, 36},
    };
    int index = 0;
    for (const DotCase& c : cases) {
        SCOPED_TRACE(TextCodec::encodeUtf8(c.parameter));
        const auto copy = tree.root() / ("copy" + std::to_string(index++) + ".png");
        ConsoleCapture capture;
        ASSERT_TRUE(
            ImageResizer().resizeFile(wide(source).c_str(), wide(copy).c_str(), c.parameter));
        const Centre centre = centreOf(copy);
        ASSERT_EQ(centre.width, c.width);
        ASSERT_EQ(centre.height, c.height);
        // An axis that shrinks is the reduction's, which keeps its own sampling.
        if (c.width > 16) {
            EXPECT_NEAR(centre.x, 7.5 * c.width / 16 - 0.5, 0.05);
        }
        if (c.height > 12) {
            EXPECT_NEAR(centre.y, 5.5 * c.height / 12 - 0.5, 0.05);
        }
    }
}

namespace {

using Korin::CopyOptions;

CopyOptions optionsOf(CopyOptions::Box box, bool shrinkOnly = false, int quality = 90) {
    CopyOptions options;
    options.box = box;
    options.shrinkOnly = shrinkOnly;
    options.quality = quality;
    return options;
}

struct ControlCase {
    CopyOptions::Box box;
    bool shrinkOnly;
    const wchar_t* parameter;
    int width, height; // of the copy; the source displays at 40x30
};

const ControlCase kControlCases[] = {
    {CopyOptions::Box::Fit, false, L"20,20", 20, 15},
    {CopyOptions::Box::Fit, false, L"100,60", 80, 60},
    {CopyOptions::Box::Fit, true, L"100,60", 40, 30},
    {CopyOptions::Box::Fit, true, L"20,100", 20, 15},
    {CopyOptions::Box::Fill, false, L"20,20", 20, 20},
    {CopyOptions::Box::Fill, false, L"100,10", 100, 10},
    {CopyOptions::Box::Fill, true, L"20,20", 20, 20},
    // A source that does not cover the box is copied whole at its own size.
    {CopyOptions::Box::Fill, true, L"41,10", 40, 30},
    {CopyOptions::Box::Fill, true, L"10,31", 40, 30},
    {CopyOptions::Box::None, true, L"100,10", 40, 10},
    {CopyOptions::Box::None, true, L"10,100", 10, 30},
    {CopyOptions::Box::None, true, L"20,20", 20, 20},
    {CopyOptions::Box::None, true, L"80,*", 40, 30},
    {CopyOptions::Box::None, true, L"*,29", 38, 29},
    {CopyOptions::Box::None, true, L"101%", 40, 30},
    {CopyOptions::Box::None, true, L"50%", 20, 15},
    {CopyOptions::Box::None, false, L"100,10", 100, 10},
};

// The source as it displays, scaled to cover width x height and cut to it about the centre.
Image filled(const std::filesystem::path& source, int width, int height) {
    const Image shown = displayed(source);
    if (!shown) {
        return nullptr;
    }
    const double scale = std::max(static_cast<double>(width) / shown->Xsize,
                                  static_cast<double>(height) / shown->Ysize);
    const Image covering =
        made([&](VipsImage** out) { return vips_resize(shown.get(), out, scale, nullptr); });
    if (!covering || covering->Xsize < width || covering->Ysize < height) {
        return nullptr;
    }
    return made([&](VipsImage** out) {
        return vips_extract_area(covering.get(), out, (covering->Xsize - width) / 2,
                                 (covering->Ysize - height) / 2, width, height, nullptr);
    });
}

} // namespace

TEST(CopyGeometry, FitFillAndShrinkOnlyGiveTheCopysSize) {
    TemporaryTree tree;
    const auto source = tree.root() / "s.png";
    writeTestImage(source, 40, 30);
    int index = 0;
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.box) << " " << c.shrinkOnly << " "
                                        << TextCodec::encodeUtf8(c.parameter));
        ImageResizer resizer;
        resizer.setCopyOptions(optionsOf(c.box, c.shrinkOnly));
        const auto copy = tree.root() / (std::to_string(index++) + "-control.png");
        ConsoleCapture capture;
        ASSERT_TRUE(resizer.resizeFile(wide(source).c_str(), wide(copy).c_str(), c.parameter));
        const std::string printed = capture.take();
        EXPECT_NE(printed.find("ResizedImageSize: width=" + std::to_string(c.width) +
                               " height=" + std::to_string(c.height) + "  "),
                  std::string::npos)
            << printed;
        const ImageInfo info = readImageInfo(copy);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
    }
}

// A cut taken in the wrong frame, or off the centre, leaves a difference of 20 or more.
TEST(CopyGeometry, AFillIsCutAboutTheCentreOfThePictureAsItDisplays) {
    TemporaryTree tree;
    ImageResizer resizer;
    resizer.setCopyOptions(optionsOf(CopyOptions::Box::Fill));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto source = tree.root() / (std::to_string(orientation) + "-oriented.jpg");
        // 60x20 stored: a long strip, so that the cut keeps a third of it.
        writeTestImage(source, 60, 20, false, orientation);
        for (const char* ending : {"jpg", "png"}) {
            for (const wchar_t* parameter : {L"12,12", L"30,9"}) {
                const std::string name = source.filename().string() + "." + ending;
                SCOPED_TRACE(name + " " + TextCodec::encodeUtf8(parameter));
                const auto copy = tree.root() / name;
                ConsoleCapture capture;
                ASSERT_TRUE(
                    resizer.resizeFile(wide(source).c_str(), wide(copy).c_str(), parameter));
                const Image shown = displayed(copy);
                ASSERT_TRUE(shown);
                const Image expected = filled(source, shown->Xsize, shown->Ysize);
                ASSERT_TRUE(expected);
                EXPECT_EQ(shown->Xsize, parameter[0] == L'1' ? 12 : 30);
                EXPECT_EQ(shown->Ysize, parameter[0] == L'1' ? 12 : 9);
                const double difference = meanDifference(shown.get(), expected.get());
                EXPECT_GE(difference, 0);
                EXPECT_LT(difference, 6);
            }
        }
    }
}

namespace {

// The quality ImageMagick estimates from a JPEG's quantisation tables, or -1.
int estimatedQuality(const std::filesystem::path& path) {
    FILE* pipe = popen(("identify -format %Q '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    int quality = -1;
    if (std::fscanf(pipe, "%d", &quality) != 1) {
        quality = -1;
    }
    pclose(pipe);
    return quality;
}

} // namespace

// The JPEG copied at its decoder's own scale (50%), the pipeline's JPEG (37,*) and a PNG
// source's JPEG copy all take the quality; a PNG copy ignores it.
TEST(CopyGeometry, TheQualityReachesEveryJpegCopy) {
    TemporaryTree tree;
    const auto jpeg = tree.root() / "s.jpg";
    const auto png = tree.root() / "s.png";
    writeTestImage(jpeg, 40, 30);
    writeTestImage(png, 40, 30);
    struct Case {
        std::filesystem::path source;
        const wchar_t* parameter;
        const char* ending;
    };
    const Case cases[] = {
        {jpeg, L"50%", "jpg"}, {jpeg, L"37,*", "jpg"}, {png, L"50%", "jpg"}, {jpeg, L"50%", "png"}};
    const bool magick = std::system("identify -version >/dev/null 2>&1") == 0;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " " + TextCodec::encodeUtf8(c.parameter) + " " +
                     c.ending);
        std::string bytes[3];
        const int qualities[3] = {90, 40, 90};
        for (int i = 0; i < 3; ++i) {
            ImageResizer resizer;
            resizer.setCopyOptions(optionsOf(CopyOptions::Box::None, false, qualities[i]));
            const auto copy = tree.root() / (std::to_string(index++) + "-quality." + c.ending);
            ConsoleCapture capture;
            ASSERT_TRUE(
                resizer.resizeFile(wide(c.source).c_str(), wide(copy).c_str(), c.parameter));
            bytes[i] = readFile(copy);
            if (magick && std::string(c.ending) == "jpg") {
                EXPECT_EQ(estimatedQuality(copy), qualities[i]);
            }
        }
        EXPECT_EQ(bytes[0], bytes[2]);
        if (std::string(c.ending) == "jpg") {
            EXPECT_LT(bytes[1].size(), bytes[0].size());
        } else {
            EXPECT_EQ(bytes[1], bytes[0]);
        }
    }
    if (!magick) {
        GTEST_SKIP() << "ImageMagick's identify is not installed: the quality was not estimated";
    }
}
