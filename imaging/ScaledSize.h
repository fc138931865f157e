// The size of a resized copy, worked out from the source size. Products are taken before
// the division, which truncates (for a box, rounds to the nearest); they are computed in
// 64 bits so a large product gives its true size instead of wrapping, and a side past
// INT_MAX becomes INT_MAX, which no bitmap can have.
#pragma once

#include "WinTypes.h"

namespace Korin {

struct ScaledSize {
    INT width;
    INT height;

    static ScaledSize byPercentage(UINT sourceWidth, UINT sourceHeight, INT percentage);
    // A side of 0 beside a side above 0 follows the aspect ratio; any other pair is
    // used as given.
    static ScaledSize bySides(UINT sourceWidth, UINT sourceHeight, INT width, INT height);

    // The largest size within boxWidth x boxHeight (both at least 1) with the source's aspect
    // ratio: one side is the box's, the other rounded to the nearest, never below 1.
    static ScaledSize fitting(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight);
    // The smallest size with the source's aspect ratio that covers boxWidth x boxHeight: one
    // side is the box's, the other rounded to the nearest, never below the box's.
    static ScaledSize covering(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight);

    // size, or the source's own size where size is larger on either side.
    static ScaledSize notEnlarged(UINT sourceWidth, UINT sourceHeight, ScaledSize size);
    // Each side the lesser of size's and the source's.
    static ScaledSize lesserSides(UINT sourceWidth, UINT sourceHeight, ScaledSize size);
    // Whether the source is at least boxWidth x boxHeight.
    static bool covers(UINT sourceWidth, UINT sourceHeight, INT boxWidth, INT boxHeight);

    bool operator==(const ScaledSize&) const = default;
};

} // namespace Korin
