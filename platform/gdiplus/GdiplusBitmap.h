// A bitmap: loaded from a file, or new and blank at a given size for drawing into.
#pragma once

#include "GdiplusGraphics.h"
#include "GdiplusImage.h"

namespace Gdiplus {

class Bitmap : public Image {
public:
    explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) {
        GpBitmap* bitmap = nullptr;
        lastResult.created(useEmbeddedColorManagement
                               ? GdipCreateBitmapFromFileICM(filename, &bitmap)
                               : GdipCreateBitmapFromFile(filename, &bitmap));
        nativeImage = bitmap;
    }

    Bitmap(INT width, INT height, Graphics* target) {
        GpBitmap* bitmap = nullptr;
        lastResult.created(GdipCreateBitmapFromGraphics(
            width, height, target == nullptr ? nullptr : target->nativeGraphics, &bitmap));
        nativeImage = bitmap;
    }

    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) {
        return new Bitmap(filename, useEmbeddedColorManagement);
    }
};

} // namespace Gdiplus
