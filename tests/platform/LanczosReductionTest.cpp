#include "LanczosReduction.h"
#include "ImagingFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::LanczosReduction;

// Every sample its own seeded byte, so that a mask, a position or an edge sample that
// differs from libvips' shows in the result.
GObjectRef<VipsImage> noise(int width, int height, int bands) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
    std::uint32_t state = 12345;
    for (unsigned char& sample : pixels) {
        state = state * 1664525U + 1013904223U;
        sample = static_cast<unsigned char>(state >> 24);
    }
    return imageFromPixels(width, height, bands, pixels,
                           bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
}

// libvips' Lanczos3 reduction at the reducing gap the pipeline asks for.
GObjectRef<VipsImage> libvipsReduction(VipsImage* image, double hshrink, double vshrink) {
    GObjectRef<VipsImage> down;
    if (vshrink != 1.0) {
        EXPECT_EQ(vips_reducev(image, down.out(), vshrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap",
                               2.0, nullptr),
                  0);
    } else {
        down = GObjectRef<VipsImage>(image);
        g_object_ref(image);
    }
    if (hshrink == 1.0) {
        return down;
    }
    GObjectRef<VipsImage> across;
    EXPECT_EQ(vips_reduceh(down.get(), across.out(), hshrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap",
                           2.0, nullptr),
              0);
    return across;
}

// Whether the running libvips is 8.14, whose reduction ours equals sample for sample; with
// another, says so once.
bool reducesAs814() {
    static const bool same = libvipsIs814OrSay(
        "reductions compared to within one level, not sample for sample with 8.14's");
    return same;
}

// Equal on libvips 8.14, within one level on another.
void expectSameSamples(VipsImage* ours, VipsImage* theirs) {
    const std::vector<unsigned char> a = pixelsOf(ours);
    const std::vector<unsigned char> b = pixelsOf(theirs);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    if (reducesAs814()) {
        EXPECT_TRUE(a == b);
        return;
    }
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    EXPECT_LE(worst, 1);
}

struct ReductionCase {
    const char* what;
    int width;
    int height;
    int bands;
    double hshrink;
    double vshrink;
};

TEST(LanczosReductionTest, GivesTheSamplesOfLibvipsReduction) {
    const std::vector<ReductionCase> cases = {
        {"half of a small photo", 320, 240, 3, 2.0, 2.0},
        {"odd sides, factors apart", 333, 251, 3, 1.25, 1.5},
        {"one row, across only", 97, 1, 1, 2.0, 1.0},
        {"one column, down only", 1, 50, 1, 1.0, 2.5},
        {"a third, with alpha", 64, 64, 4, 3.0, 3.0},
        {"grey and alpha, down only", 200, 150, 2, 1.0, 1.75},
        {"many strips and tiles", 1280, 960, 3, 1.5, 1.5},
        {"a finest step", 130, 70, 3, 1.015625, 1.984375},
        {"five bands", 41, 33, 5, 2.0, 1.5},
    };
    for (const ReductionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const GObjectRef<VipsImage> image = noise(c.width, c.height, c.bands);
        ASSERT_TRUE(LanczosReduction::takes(image.get(), c.hshrink, c.vshrink));
        GObjectRef<VipsImage> ours;
        ASSERT_EQ(LanczosReduction::reduce(image.get(), c.hshrink, c.vshrink, ours.out()), 0);
        const GObjectRef<VipsImage> theirs = libvipsReduction(image.get(), c.hshrink, c.vshrink);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(ours.get()->Xsize, theirs.get()->Xsize);
        EXPECT_EQ(ours.get()->Ysize, theirs.get()->Ysize);
        EXPECT_EQ(ours.get()->Bands, c.bands);
        expectSameSamples(ours.get(), theirs.get());
        // A region that starts inside the picture, as a crop or a tiled reader asks for.
        const int width = ours.get()->Xsize;
        const int height = ours.get()->Ysize;
        GObjectRef<VipsImage> ourPart;
        GObjectRef<VipsImage> theirPart;
        ASSERT_EQ(vips_crop(ours.get(), ourPart.out(), width / 3, height / 3, width - width / 3,
                            height - height / 3, nullptr),
                  0);
        ASSERT_EQ(vips_crop(theirs.get(), theirPart.out(), width / 3, height / 3, width - width / 3,
                            height - height / 3, nullptr),
                  0);
        expectSameSamples(ourPart.get(), theirPart.get());
    }
}

TEST(LanczosReductionTest, LeavesOtherFactorsAndFormatsToLibvips) {
    const GObjectRef<VipsImage> image = noise(400, 300, 3);
    // Factors off the 1/64 grid have positions that are not exact in binary.
    EXPECT_FALSE(LanczosReduction::takes(image.get(), 1.33, 1.0));
    // At twice the gap and more, libvips box-shrinks by an integer factor first.
    EXPECT_FALSE(LanczosReduction::takes(image.get(), 4.0, 4.0));
    // Nothing to reduce, or an enlargement.
    EXPECT_FALSE(LanczosReduction::takes(image.get(), 1.0, 1.0));
    EXPECT_FALSE(LanczosReduction::takes(image.get(), 0.5, 1.0));
    GObjectRef<VipsImage> wide;
    ASSERT_EQ(vips_cast(image.get(), wide.out(), VIPS_FORMAT_USHORT, nullptr), 0);
    EXPECT_FALSE(LanczosReduction::takes(wide.get(), 2.0, 2.0));
    EXPECT_TRUE(LanczosReduction::takes(image.get(), 2.0, 2.0));
}

} // namespace
