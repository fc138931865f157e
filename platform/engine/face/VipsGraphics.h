// The state behind a drawing-surface handle: the screen (only a reference for new
// bitmaps) or a new bitmap that draws land on. Does not own the bitmap. Throws nothing.
#pragma once

#include "GdiplusTypes.h"
#include "VipsBitmap.h"

namespace Gdiplus {

class VipsGraphics : public GpGraphics {
public:
    // A null target is the screen.
    explicit VipsGraphics(VipsBitmap* target) noexcept : bitmap(target) {}

    static VipsGraphics* of(GpGraphics* graphics) { return static_cast<VipsGraphics*>(graphics); }

    VipsBitmap* target() const { return bitmap; }

private:
    VipsBitmap* bitmap;
};

} // namespace Gdiplus
