// The size of a resized copy, worked out from the source size. Products are taken before
// the division, which truncates; they are computed in 64 bits so a large product gives its
// true size instead of wrapping, and a side past INT_MAX becomes INT_MAX, which no bitmap
// can have.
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

    bool operator==(const ScaledSize&) const = default;
};

} // namespace Korin
