#include "CorpusManifest.h"
#include "GdiplusBitmap.h"
#include "ImagingFixtures.h"
#include "JpegDecoder.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace imaging_test;

struct Encoding {
    const wchar_t* encoder;
    const char* ending;
    const char* magicName;
};

const std::map<std::string, Encoding> kEncodingOf = {
    {"bmp", {L"BMP", ".bmp", "BMP"}},    {"png", {L"PNG", ".png", "PNG"}},
    {"gif", {L"GIF", ".gif", "GIF"}},    {"jpeg", {L"JPEG", ".jpg", "JPEG"}},
    {"tiff", {L"TIFF", ".tif", "TIFF"}},
};

// A copy that fits in 48 x 48, never below one pixel a side.
std::pair<int, int> smallSize(int width, int height) {
    const double scale = std::min(1.0, 48.0 / std::max(width, height));
    return {std::max(1, static_cast<int>(width * scale)),
            std::max(1, static_cast<int>(height * scale))};
}

constexpr auto kTimeBound = std::chrono::seconds(20);

class ImagingCorpus : public ::testing::TestWithParam<const char*> {};

} // namespace

// Every file of one suite: listed sizes for files that must load, a failing status for
// files that must be refused, and for every file that loads a small copy that is either
// written whole or not written at all. No file may crash or hang the decoder.
TEST_P(ImagingCorpus, LoadsAsListedAndCopiesWholeOrNotAtAll) {
    // The suite "fixtures" is the test program's own, made without the corpus; "codecs" is
    // the committed fixtures.
    const fs::path corpus =
        std::string(GetParam()) == "fixtures" ? fixtureCorpus() : suiteFolder(GetParam());
    if (!fs::exists(corpus / "MANIFEST.tsv")) {
        GTEST_SKIP() << "corpus not found: " << corpus;
    }
    const std::vector<CorpusFile> files = readCorpusManifest(corpus, GetParam());
    ASSERT_FALSE(files.empty());
    TemporaryTree tree;
    int index = 0;
    std::size_t written = 0;
    for (const CorpusFile& file : files) {
        SCOPED_TRACE(file.path + " (" + file.expected + ")");
        const auto started = std::chrono::steady_clock::now();
        const auto bitmap = load(corpus / file.path, false);
        const Gdiplus::Status status = bitmap->GetLastStatus();
        if (file.expected == "load") {
            ASSERT_EQ(status, Gdiplus::Ok);
            if (file.width != 0) {
                EXPECT_EQ(bitmap->GetWidth(), static_cast<UINT>(file.width));
                EXPECT_EQ(bitmap->GetHeight(), static_cast<UINT>(file.height));
            }
        } else if (file.expected == "refuse") {
            // Bytes of no known format, or a header that cannot be read.
            EXPECT_EQ(status, formatByMagic(corpus / file.path).empty()
                                  ? Gdiplus::UnknownImageFormat
                                  : Gdiplus::OutOfMemory);
        }
        const auto encoding = kEncodingOf.find(file.format);
        if (status == Gdiplus::Ok && encoding != kEncodingOf.end()) {
            // The colour-managed load has the sides of the picture as it displays.
            const auto source = load(corpus / file.path, true);
            const Gdiplus::Status opened = source->GetLastStatus();
            const auto [width, height] = opened == Gdiplus::Ok
                                             ? smallSize(source->GetWidth(), source->GetHeight())
                                             : smallSize(bitmap->GetWidth(), bitmap->GetHeight());
            const fs::path copy = tree.root() / (std::to_string(index++) + encoding->second.ending);
            const Gdiplus::Status saved =
                opened == Gdiplus::Ok
                    ? drawAndSave(*source, width, height, copy, encoding->second.encoder)
                    : opened;
            // A file of the suite's valid ones may still be cut short (the decoder is
            // strict): it must be copied when every pixel of it decodes.
            if (file.expected == "load" && saved != Gdiplus::Ok) {
                EXPECT_FALSE(decodesFully(corpus / file.path)) << "status " << saved;
            }
            if (saved == Gdiplus::Ok) {
                ++written;
                const ImageInfo info = readImageInfo(copy);
                EXPECT_EQ(info.format, encoding->second.magicName);
                // A copy that keeps an orientation of 5 to 8 is stored with its sides swapped.
                const bool swapped = info.orientation >= 5 && info.orientation <= 8;
                EXPECT_EQ(swapped ? info.height : info.width, width);
                EXPECT_EQ(swapped ? info.width : info.height, height);
                EXPECT_TRUE(decodesFully(copy));
            } else {
                EXPECT_FALSE(fs::exists(copy));
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, kTimeBound);
    }
    // Failed saves left nothing behind, not even a temporary file.
    EXPECT_EQ(namesIn(tree.root()).size(), written);
}

INSTANTIATE_TEST_SUITE_P(Suites, ImagingCorpus, ::testing::ValuesIn([] {
                             std::vector<const char*> suites = suitesPresent(
                                 {"bmpsuite", "pngsuite", "libtiff", "libtiffpic", "image-tiff",
                                  "image-gif", "imagetestsuite", "pillow", "libjpeg-turbo",
                                  "exif-orientation", "wide-gamut"});
                             suites.insert(suites.begin(), "fixtures");
                             return suites;
                         }()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The decoder's pixels are libjpeg's as libvips' own loader gives them, at every shrink,
// for every JPEG of the committed fixtures and of the corpus, where it is present, that
// decodes whole (CMYK, greyscale and progressive ones included).
TEST(ImagingCorpusJpeg, DecodesThePixelsLibvipsDecodes) {
    int compared = 0;
    int refused = 0;
    for (const char* suite :
         suitesPresent({"pillow", "libjpeg-turbo", "exif-orientation", "imagetestsuite"})) {
        for (const CorpusFile& file : readCorpusManifest(suiteFolder(suite), suite)) {
            const fs::path path = suiteFolder(suite) / file.path;
            if (file.format != "jpeg" || !decodesFully(path)) {
                continue;
            }
            SCOPED_TRACE(file.path);
            const GObjectRef<VipsSource> source(vips_source_new_from_file(path.c_str()));
            GObjectRef<VipsImage> header;
            ASSERT_EQ(vips_jpegload_source(source.get(), header.out(), nullptr), 0);
            for (const int shrink : {1, 2, 8}) {
                if (header.get()->Xsize < shrink || header.get()->Ysize < shrink) {
                    continue;
                }
                GObjectRef<VipsImage> ours;
                std::size_t wholeBytes = 0;
                ASSERT_EQ(Gdiplus::JpegDecoder::load(source.get(), header.get(), shrink, ours.out(),
                                                     &wholeBytes),
                          Gdiplus::CodecStatus::Ok);
                GObjectRef<VipsImage> theirs;
                ASSERT_EQ(vips_jpegload(path.c_str(), theirs.out(), "shrink", shrink, nullptr), 0);
                ASSERT_EQ(ours.get()->Xsize, theirs.get()->Xsize);
                ASSERT_EQ(ours.get()->Ysize, theirs.get()->Ysize);
                ASSERT_EQ(ours.get()->Bands, theirs.get()->Bands);
                EXPECT_EQ(ours.get()->Type, theirs.get()->Type);
                GObjectRef<VipsImage> difference;
                GObjectRef<VipsImage> magnitude;
                double largest = -1;
                ASSERT_EQ(vips_subtract(ours.get(), theirs.get(), difference.out(), nullptr), 0);
                ASSERT_EQ(vips_abs(difference.get(), magnitude.out(), nullptr), 0);
                if (vips_max(magnitude.get(), &largest, nullptr) != 0) {
                    // Refused for a warning of lost pixels, which libvips only passes over.
                    vips_error_clear();
                    GObjectRef<VipsImage> warned;
                    double average = 0;
                    EXPECT_TRUE(vips_jpegload(path.c_str(), warned.out(), "shrink", shrink,
                                              "fail_on", VIPS_FAIL_ON_WARNING, nullptr) != 0 ||
                                vips_avg(warned.get(), &average, nullptr) != 0);
                    vips_error_clear();
                    ++refused;
                    break;
                }
                EXPECT_EQ(largest, 0) << "shrink " << shrink;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, corpusPresent() ? 100 : 40);
    std::printf("JPEG decodes compared: %d, refused for lost pixels: %d files\n", compared,
                refused);
}
