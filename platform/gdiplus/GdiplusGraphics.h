// A drawing surface: of the screen (only a reference for new bitmaps) or of an image.
#pragma once

#include "GdiplusImage.h"

namespace Gdiplus {

// Wraps one native drawing surface, made from a window or an image by the constructor and deleted
// by the destructor. A constructor returns no status, so its result waits in lastResult until
// GetLastStatus takes it or a failing DrawImage replaces it.
class Graphics : public GdiplusBase {
public:
    explicit Graphics(HWND hwnd) { lastResult.created(GdipCreateFromHWND(hwnd, &nativeGraphics)); }

    explicit Graphics(Image* image) {
        // A null image is passed on as a null handle, so the flat call's argument check supplies
        // the status.
        lastResult.created(GdipGetImageGraphicsContext(
            image == nullptr ? nullptr : image->nativeImage, &nativeGraphics));
    }

    ~Graphics() { GdipDeleteGraphics(nativeGraphics); }
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    static Graphics* FromHWND(HWND hwnd) { return new Graphics(hwnd); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    Status DrawImage(Image* image, INT x, INT y, INT width, INT height) {
        return SetStatus(GdipDrawImageRectI(
            nativeGraphics, image == nullptr ? nullptr : image->nativeImage, x, y, width, height));
    }

    Status GetLastStatus() const { return lastResult.take(); }

private:
    Status SetStatus(Status status) const { return lastResult.kept(status); }

    GpGraphics* nativeGraphics = nullptr;
    LastStatus lastResult;

    friend class Bitmap;
};

} // namespace Gdiplus
