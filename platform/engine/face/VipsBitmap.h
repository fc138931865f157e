// The state behind a bitmap handle: a loaded file (its opened source, and whether its
// colours are managed), or a new bitmap of a fixed size holding what was drawn on it,
// which shares the drawn source so that the source bitmap may go first. A colour-managed
// load is the picture as it displays: for orientations 5 to 8 its sides are the stored
// ones swapped, and so are those of a bitmap it is drawn on. Throws nothing.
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

    // Replaces this bitmap's picture with the other's scaled to width x height, of which this
    // bitmap holds the part from left, top (in the frame the bitmap displays in); the scaled
    // picture covers this bitmap.
    void drawFrom(const VipsBitmap& other, int left, int top, int width, int height);

    // The pixels as a pipeline that decodes when it is saved: as stored, or turned upright
    // by the orientation where the picture is the one it displays. The share of the
    // memory budget it needs is held by this bitmap, and known to this thread, until the
    // next render or the bitmap's end.
    Status render(GObjectRef<VipsImage>& image, bool upright) const;
    // A JPEG copy of the picture as stored whose rows need no pipeline (JpegCopy), or null.
    std::unique_ptr<JpegCopy> jpegCopy() const;
    // The orientation the drawn or loaded file records, or 0: the tag that pixels rendered
    // as stored need to display as this bitmap does.
    int orientation() const { return content == nullptr ? 0 : content->orientation(); }
    // The header fields of the drawn or loaded file, whose metadata a copy may keep, or null.
    VipsImage* sourceFields() const { return content == nullptr ? nullptr : content->fields(); }
    // Whether the pixels rendered upright differ from those rendered as stored.
    bool turnsUpright() const { return shownTurned() >= 2; }

    ~VipsBitmap();
    VipsBitmap(const VipsBitmap&) = delete;
    VipsBitmap& operator=(const VipsBitmap&) = delete;

private:
    VipsBitmap(int width, int height, bool fromFile) noexcept
        : bitmapWidth(width), bitmapHeight(height), fromFile(fromFile), drawnWidth(width),
          drawnHeight(height) {}

    // The orientation by which the stored picture is turned to show as this bitmap, or 0.
    int shownTurned() const { return colourManaged ? orientation() : 0; }
    // The drawn picture's scaled sides in the stored picture's frame.
    int storedWidth() const { return shownTurned() >= 5 ? drawnHeight : drawnWidth; }
    int storedHeight() const { return shownTurned() >= 5 ? drawnWidth : drawnHeight; }
    bool isCut() const { return drawnWidth != bitmapWidth || drawnHeight != bitmapHeight; }

    // The part of the drawn picture, scaled, that this bitmap holds, in the stored frame.
    VipsRect storedCut() const;

    int bitmapWidth;
    int bitmapHeight;
    bool fromFile;
    // The size the drawn picture is scaled to and where this bitmap's part of it begins,
    // as it displays; the bitmap's own size when drawn whole.
    int drawnWidth = 0;
    int drawnHeight = 0;
    int cutLeft = 0;
    int cutTop = 0;
    std::shared_ptr<const ImageSource> content;
    bool colourManaged = false;
    mutable MemoryBudget::Reservation reservation;
};

} // namespace Gdiplus
