/*
 * Checks the arithmetic that turns a source size and a request into a new size, first against
 * tables of worked results and then against the sizes real tools give. The tables cover
 * percentages, one or two given sides, boxes and the rule against enlarging, with sources up to
 * the largest 32-bit side. The last test writes PNG files, runs vipsthumbnail and mogrify over
 * them and reads back the sizes. Without vipsthumbnail it is skipped before a file is made;
 * without mogrify the box sizes are still compared first.
 */
#include "ScaledSize.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using Korin::ScaledSize;

namespace {

struct PercentageCase {
    UINT width, height;
    INT percentage;
    ScaledSize expected;
};

// The product is divided by 100 and the fraction dropped: 333 at 50 percent is 166.5 and gives
// 166, and 3 at 33 percent is 0.99 and gives 0. A side of 0 is a valid result here, and one past
// INT_MAX becomes INT_MAX.
const PercentageCase kPercentageCases[] = {
    {50, 50, 1, {0, 0}},
    {640, 480, 100, {640, 480}},
    {640, 480, 1000, {6400, 4800}},
    {333, 101, 50, {166, 50}},
    {3, 3, 33, {0, 0}},
    // 32-bit products would wrap here and give a small wrong size.
    {5000000, 4, 1000, {50000000, 40}},
    {4294967295u, 1, 1000, {INT_MAX, 10}},
};

struct SidesCase {
    UINT width, height;
    INT givenWidth, givenHeight;
    ScaledSize expected;
};

// A side of 0 is open and is worked out from the other: 1000x500 at width 300 gives 300 x 500 /
// 1000 = 150. The fraction is dropped, so 333x1000 at height 100 gives 33. With both sides given
// the ratio is ignored, and a negative side comes back as it is with the other left at 0.
const SidesCase kSidesCases[] = {
    {1000, 500, 300, 0, {300, 150}},
    {333, 1000, 0, 100, {33, 100}},
    {1000, 1, 1, 0, {1, 0}},
    {640, 480, 100, 100, {100, 100}},
    {640, 480, 0, 0, {0, 0}},
    {640, 480, -5, 0, {-5, 0}},
    {640, 480, 0, -5, {0, -5}},
    {3000000, 3000000, INT_MAX, 0, {INT_MAX, INT_MAX}},
    {100000, 3, 0, INT_MAX, {INT_MAX, INT_MAX}},
};

} // namespace

TEST(ScaledSize, ByPercentageTruncatesAfterTheProduct) {
    for (const PercentageCase& c : kPercentageCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.percentage);
        EXPECT_EQ(ScaledSize::byPercentage(c.width, c.height, c.percentage), c.expected);
    }
}

TEST(ScaledSize, AnOpenSideFollowsTheAspectRatio) {
    for (const SidesCase& c : kSidesCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.givenWidth
                                        << "," << c.givenHeight);
        EXPECT_EQ(ScaledSize::bySides(c.width, c.height, c.givenWidth, c.givenHeight), c.expected);
    }
}

namespace {

struct BoxCase {
    UINT width, height;
    INT boxWidth, boxHeight;
    ScaledSize fit, fill;
};

// The tighter side decides the fit and the other side the fill. For 333x1000 in 200x200 the height
// gives a fit width of 66.6, so 67, and the width gives a fill height of 600.6, so 601.
const BoxCase kBoxCases[] = {
    {1000, 500, 200, 200, {200, 100}, {400, 200}},
    {333, 1000, 200, 200, {67, 200}, {200, 601}},
    {150, 100, 200, 200, {200, 133}, {300, 200}},
    {640, 480, 640, 480, {640, 480}, {640, 480}},
    // The halves round up: 3 x 2 / 4 = 1.5, 5 / 2 = 2.5.
    {4, 3, 2, 2, {2, 2}, {3, 2}},
    {5, 2, 1, 1, {1, 1}, {3, 1}},
    // Never a side of 0, and a fill never falls short of the box.
    {1000, 1, 100, 100, {100, 1}, {100000, 100}},
    {1, 1000, 3, 1000, {1, 1000}, {3, 3000}},
    // 64-bit products; a side past INT_MAX becomes INT_MAX.
    {4294967295u, 1, INT_MAX, INT_MAX, {INT_MAX, 1}, {INT_MAX, INT_MAX}},
    {3, 4294967295u, INT_MAX, 1, {1, 1}, {INT_MAX, INT_MAX}},
};

} // namespace

TEST(ScaledSize, ABoxKeepsTheAspectRatioRoundedToTheNearest) {
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " in " << c.boxWidth << "," << c.boxHeight);
        EXPECT_EQ(ScaledSize::fitting(c.width, c.height, c.boxWidth, c.boxHeight), c.fit);
        EXPECT_EQ(ScaledSize::covering(c.width, c.height, c.boxWidth, c.boxHeight), c.fill);
    }
}

// One side beyond the source is enough for notEnlarged to give back the whole source size, while
// lesserSides limits each side by itself and so may change the ratio. An equal side still counts
// as covered.
TEST(ScaledSize, NeverEnlargedKeepsTheSourceSizeOrTheLesserSides) {
    EXPECT_EQ(ScaledSize::notEnlarged(640, 480, {320, 240}), (ScaledSize{320, 240}));
    EXPECT_EQ(ScaledSize::notEnlarged(640, 480, {641, 100}), (ScaledSize{640, 480}));
    EXPECT_EQ(ScaledSize::notEnlarged(640, 480, {100, 481}), (ScaledSize{640, 480}));
    EXPECT_EQ(ScaledSize::notEnlarged(4294967295u, 2, {INT_MAX, 3}), (ScaledSize{INT_MAX, 2}));
    EXPECT_EQ(ScaledSize::lesserSides(640, 480, {1000, 100}), (ScaledSize{640, 100}));
    EXPECT_EQ(ScaledSize::lesserSides(640, 480, {100, 1000}), (ScaledSize{100, 480}));
    EXPECT_TRUE(ScaledSize::covers(640, 480, 640, 480));
    EXPECT_FALSE(ScaledSize::covers(640, 480, 641, 1));
    EXPECT_FALSE(ScaledSize::covers(640, 480, 1, 481));
}

namespace {

// The command goes through the shell, so callers quote their paths. A tool that is not installed
// gives a nonzero status like one that fails, which lets the same call probe for it.
bool runs(const std::string& command) {
    return std::system(("env -u VIPS_LEAK " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<ScaledSize> sizeOf(const std::filesystem::path& path) {
    const ImageInfo info = readImageInfo(path);
    // An unreadable or absent picture gives no value, which equals no ScaledSize, so a missing
    // output fails the comparison.
    if (info.format.empty()) {
        return std::nullopt;
    }
    return ScaledSize{info.width, info.height};
}

// Each size occurs once, because the size is also the file's name.
const ScaledSize kPeerSources[] = {{1000, 500}, {333, 1000}, {150, 100}, {1, 1000},   {1000, 1},
                                   {999, 333},  {641, 480},  {7, 3},     {3001, 2001}};
const ScaledSize kPeerBoxes[] = {{200, 200}, {100, 37}, {1, 1}, {640, 480}, {3, 1000}};

std::string nameOf(const ScaledSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

} // namespace

// vipsthumbnail -s WxH gives the fit's size and, with --smartcrop centre, the fill's box.
// ImageMagick's "WxH>" never enlarges: its size is the fit's, or the source's own.
TEST(ScaledSize, BoxSizesAgreeWithThePeers) {
    if (!runs("vipsthumbnail --help")) {
        GTEST_SKIP() << "vipsthumbnail (libvips-tools) is not installed";
    }
    const bool magick = runs("mogrify -version");
    TemporaryTree tree;
    std::string sources;
    for (const ScaledSize& source : kPeerSources) {
        const std::filesystem::path picture = tree.root() / (nameOf(source) + ".png");
        writeTestImage(picture, source.width, source.height);
        sources += " '" + picture.string() + "'";
    }
    for (const ScaledSize& box : kPeerBoxes) {
        const std::string size = nameOf(box);
        const std::filesystem::path shrunk = tree.root() / ("shrunk-" + size);
        std::filesystem::create_directory(shrunk);
        // vipsthumbnail puts the source's base name in place of %s and writes beside the source,
        // hence names such as fit-200x200-7x3.png in the tree's root.
        ASSERT_TRUE(runs("vipsthumbnail -s " + size + " -o 'fit-" + size + "-%s.png'" + sources));
        ASSERT_TRUE(runs("vipsthumbnail -s " + size + " --smartcrop centre -o 'fill-" + size +
                         "-%s.png'" + sources));
        // With -path mogrify writes to another folder instead of over the sources, which the next
        // box needs unchanged. The quotes keep the shell from taking > as a redirection.
        ASSERT_TRUE(!magick || runs("mogrify -path '" + shrunk.string() + "' -resize '" + size +
                                    ">'" + sources));
        for (const ScaledSize& source : kPeerSources) {
            SCOPED_TRACE(nameOf(source) + " in " + size);
            const auto width = static_cast<UINT>(source.width);
            const auto height = static_cast<UINT>(source.height);
            const ScaledSize fit = ScaledSize::fitting(width, height, box.width, box.height);
            EXPECT_EQ(sizeOf(tree.root() / ("fit-" + size + "-" + nameOf(source) + ".png")), fit);
            // The centre crop cuts off what overhangs, so the file has the box's size and not the
            // size covering gives.
            EXPECT_EQ(sizeOf(tree.root() / ("fill-" + size + "-" + nameOf(source) + ".png")), box);
            if (magick) {
                // A 7x3 source in 200x200 has a fit of 200x86, so the expected size is the
                // source's own 7x3.
                EXPECT_EQ(sizeOf(shrunk / (nameOf(source) + ".png")),
                          ScaledSize::notEnlarged(width, height, fit));
            }
        }
    }
    if (!magick) {
        GTEST_SKIP() << "ImageMagick's mogrify is not installed: the never-enlarge rule was not "
                        "compared";
    }
}
