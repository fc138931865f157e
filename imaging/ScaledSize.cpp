/*
 * Computes copy sizes with integer arithmetic in 64 bits and narrows each computed side through
 * clampToSide. The percentage and side rules truncate, while fitting and covering share inBox,
 * which rounds and differs between them only in which axis takes the box's side. The remaining
 * functions compare a size with the source, to limit it or to test it.
 */
#include "ScaledSize.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Korin {
namespace {

INT clampToSide(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<INT>(value);
}

// side * numerator / denominator rounded to the nearest, halves up; numerator and side
// below 2^32, so the product fits in 64 bits.
std::uint64_t roundedRatio(std::uint64_t side, std::uint64_t numerator, std::uint64_t denominator) {
    // The denominator must not be 0; inBox ensures this by raising the source's sides to at least
    // 1.
    const std::uint64_t product = side * numerator;
    const std::uint64_t quotient = product / denominator;
    // Tests whether twice the remainder reaches the denominator without doubling it: 5 / 2 leaves
    // 1 >= 2 - 1, so 2 becomes 3.
    return product % denominator >= denominator - product % denominator ? quotient + 1 : quotient;
}

std::uint64_t sideOf(INT side) {
    // Tested before the cast, since a negative side would turn into a huge unsigned one.
    return static_cast<std::uint64_t>(side > 0 ? side : 1);
}

// The box's side along the axis whose scale is chosen; fill picks the larger scale.
ScaledSize inBox(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight, bool cover) {
    const std::uint64_t width = std::max<UINT>(sourceWidth, 1);
    const std::uint64_t height = std::max<UINT>(sourceHeight, 1);
    const std::uint64_t boxW = sideOf(boxWidth);
    const std::uint64_t boxH = sideOf(boxHeight);
    // width/height <= boxW/boxH: the height scale is the smaller one.
    const bool narrower = width * boxH <= height * boxW;
    // A 4000x3000 source and an 800x800 box: not narrower, so fitting skips this branch and gives
    // 800x600, while covering takes it and gives 1067x800.
    if (narrower != cover) {
        const std::uint64_t fitted = roundedRatio(width, boxH, height);
        return {clampToSide(cover ? std::max(fitted, boxW) : std::max<std::uint64_t>(fitted, 1)),
                clampToSide(boxH)};
    }
    const std::uint64_t fitted = roundedRatio(height, boxW, width);
    return {clampToSide(boxW),
            clampToSide(cover ? std::max(fitted, boxH) : std::max<std::uint64_t>(fitted, 1))};
}

} // namespace

ScaledSize ScaledSize::byPercentage(UINT sourceWidth, UINT sourceHeight, INT percentage) {
    // A negative percentage counts as 0. A small side can truncate to 0 as well: 3 pixels at 10
    // percent.
    const auto factor = static_cast<std::uint64_t>(percentage > 0 ? percentage : 0);
    return {clampToSide(sourceWidth * factor / 100), clampToSide(sourceHeight * factor / 100)};
}

ScaledSize ScaledSize::bySides(UINT sourceWidth, UINT sourceHeight, INT width, INT height) {
    ScaledSize size{width, height};
    // A 640x480 source with width 200 and height 0 gets height 480 * 200 / 640 = 150. A source
    // side of 0 is never divided by; the missing side then stays 0.
    if (size.width > 0 && size.height == 0 && sourceWidth > 0) {
        size.height = clampToSide(std::uint64_t{sourceHeight} * static_cast<std::uint64_t>(width) /
                                  sourceWidth);
    }
    if (size.width == 0 && size.height > 0 && sourceHeight > 0) {
        size.width = clampToSide(std::uint64_t{sourceWidth} * static_cast<std::uint64_t>(height) /
                                 sourceHeight);
    }
    return size;
}

ScaledSize ScaledSize::fitting(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight) {
    return inBox(sourceWidth, sourceHeight, boxWidth, boxHeight, false);
}

ScaledSize ScaledSize::covering(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight) {
    return inBox(sourceWidth, sourceHeight, boxWidth, boxHeight, true);
}

ScaledSize ScaledSize::notEnlarged(UINT sourceWidth, UINT sourceHeight, ScaledSize size) {
    // Compared as signed 64-bit values, because comparing INT with UINT directly would make a
    // negative side look huge.
    if (static_cast<std::int64_t>(size.width) > std::int64_t{sourceWidth} ||
        static_cast<std::int64_t>(size.height) > std::int64_t{sourceHeight}) {
        return {clampToSide(sourceWidth), clampToSide(sourceHeight)};
    }
    return size;
}

ScaledSize ScaledSize::lesserSides(UINT sourceWidth, UINT sourceHeight, ScaledSize size) {
    // Each side is limited alone, so the aspect ratio can change: 1000x500 for an 800x600 source
    // gives 800x500, where notEnlarged gives 800x600.
    return {static_cast<std::int64_t>(size.width) > std::int64_t{sourceWidth}
                ? clampToSide(sourceWidth)
                : size.width,
            static_cast<std::int64_t>(size.height) > std::int64_t{sourceHeight}
                ? clampToSide(sourceHeight)
                : size.height};
}

bool ScaledSize::covers(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight) {
    return std::int64_t{sourceWidth} >= boxWidth && std::int64_t{sourceHeight} >= boxHeight;
}

} // namespace Korin
