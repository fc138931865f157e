// The check both GdiplusStartup calls make, the program's and the engine module's: a token
// to fill and an input of the one version there is.
#pragma once

#include "GdiplusFlat.h"

namespace Gdiplus {

inline Status startupInputStatus(const ULONG_PTR* token, const GdiplusStartupInput* input) {
    if (token == nullptr || input == nullptr) {
        return InvalidParameter;
    }
    return input->GdiplusVersion != 1 ? UnsupportedGdiplusVersion : Ok;
}

} // namespace Gdiplus
