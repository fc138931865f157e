// The state behind a bitmap handle: a loaded file (its opened source, and whether its
// colours are managed), or a new bitmap of a fixed size holding what was drawn on it,
// which shares the drawn source so that the source bitmap may go first. Throws nothing.
#pragma once

#include "GObjectRef.h"
#include "GdiplusTypes.h"
#include "ImageSource.h"
#include "JpegCopy.h"
#include "MemoryBudget.h"

#include <memory>
#include <vips/vips.h>

namespace Gdiplus {

class VipsBitmap : public GpBitmap {
public:
    // Null when the memory cannot be had.
    static VipsBitmap* loaded(std::shared_ptr<const ImageSource> source, bool colourManaged);
    static VipsBitmap* created(int width, int height);

    static VipsBitmap* of(GpImage* image) { return static_cast<VipsBitmap*>(image); }

    int width() const { return bitmapWidth; }
    int height() const { return bitmapHeight; }
    bool isNew() const { return !fromFile; }

    // Replaces this bitmap's picture with the whole of the other's, scaled to this size.
    void drawFrom(const VipsBitmap& other);

    // The pixels as a pipeline that decodes when it is saved. The share of the memory
    // budget it needs is held by this bitmap, and known to this thread, until the next
    // render or the bitmap's end.
    Status render(GObjectRef<VipsImage>& image) const;
    // A JPEG copy of the picture whose rows need no pipeline (JpegCopy), or null.
    std::unique_ptr<JpegCopy> jpegCopy() const;
    // The orientation the drawn or loaded file records, or 0.
    int orientation() const { return content == nullptr ? 0 : content->orientation(); }

    ~VipsBitmap();
    VipsBitmap(const VipsBitmap&) = delete;
    VipsBitmap& operator=(const VipsBitmap&) = delete;

private:
    VipsBitmap(int width, int height, bool fromFile) noexcept
        : bitmapWidth(width), bitmapHeight(height), fromFile(fromFile) {}

    int bitmapWidth;
    int bitmapHeight;
    bool fromFile;
    std::shared_ptr<const ImageSource> content;
    bool colourManaged = false;
    mutable MemoryBudget::Reservation reservation;
};

} // namespace Gdiplus
