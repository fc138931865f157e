#include "ScaledSize.h"

#include <climits>
#include <cstdint>

namespace Korin {
namespace {

INT clampToSide(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<INT>(value);
}

} // namespace

ScaledSize ScaledSize::byPercentage(UINT sourceWidth, UINT sourceHeight, INT percentage) {
    const auto factor = static_cast<std::uint64_t>(percentage > 0 ? percentage : 0);
    return {clampToSide(sourceWidth * factor / 100), clampToSide(sourceHeight * factor / 100)};
}

ScaledSize ScaledSize::bySides(UINT sourceWidth, UINT sourceHeight, INT width, INT height) {
    ScaledSize size{width, height};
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

} // namespace Korin
