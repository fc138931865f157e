#include "ScaledSize.h"

#include <climits>
#include <gtest/gtest.h>

using Korin::ScaledSize;

namespace {

struct PercentageCase {
    UINT width, height;
    INT percentage;
    ScaledSize expected;
};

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
