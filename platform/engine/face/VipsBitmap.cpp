/*
 * Turns what a bitmap handle remembers into pixels only when they are asked for. Loading and
 * drawing only store a shared source, a scaled size and an offset. Rendering and JPEG copying then
 * read these, converting sides and cut from the displayed frame to the stored one. A bitmap
 * nothing was drawn on renders blank.
 */
#include "VipsBitmap.h"

#include "ImagePipeline.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace Gdiplus {

VipsBitmap* VipsBitmap::loaded(std::shared_ptr<const ImageSource> source, bool colourManaged) {
    // A file stored 4000 x 3000 with orientation 6 becomes a bitmap of 3000 x 4000 when
    // colour-managed, and stays 4000 x 3000 otherwise.
    const bool sidesSwapped = colourManaged && source->orientation() >= 5;
    auto* bitmap =
        new (std::nothrow) VipsBitmap(sidesSwapped ? source->height() : source->width(),
                                      sidesSwapped ? source->width() : source->height(), true);
    if (bitmap != nullptr) {
        bitmap->content = std::move(source);
        bitmap->colourManaged = colourManaged;
    }
    return bitmap;
}

VipsBitmap* VipsBitmap::created(int width, int height) {
    return new (std::nothrow) VipsBitmap(width, height, false);
}

void VipsBitmap::drawFrom(const VipsBitmap& other, int left, int top, int width, int height) {
    if (&other != this) {
        content = other.content;
        colourManaged = other.colourManaged;
        drawnWidth = width;
        drawnHeight = height;
        cutLeft = left;
        cutTop = top;
    }
}

// The displayed picture D is the stored one S turned by the orientation; each corner of the
// cut in D is mapped to its pixel in S (sides w x h of D): 2 mirrors x, 3 turns by a half,
// 4 mirrors y, 5 transposes, 6 is S(y, w-1-x), 7 S(h-1-y, w-1-x), 8 S(h-1-y, x).
VipsRect VipsBitmap::storedCut() const {
    const int o = shownTurned();
    const int w = drawnWidth;
    const int h = drawnHeight;
    const auto stored = [&](int x, int y) -> std::pair<int, int> {
        switch (o) {
        case 2:
            return {w - 1 - x, y};
        case 3:
            return {w - 1 - x, h - 1 - y};
        case 4:
            return {x, h - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {y, w - 1 - x};
        case 7:
            return {h - 1 - y, w - 1 - x};
        case 8:
            return {h - 1 - y, x};
        default:
            return {x, y};
        }
    };
    // Both corners are inclusive pixels, hence the -1 here and the +1 below; turning may reverse
    // their order, hence min and abs. With o = 6, a 100 x 200 picture and a 100 x 150 bitmap cut
    // at 0, 25, the corners map to (25, 99) and (174, 0), giving left 25, top 0, 150 x 100.
    const auto [x0, y0] = stored(cutLeft, cutTop);
    const auto [x1, y1] = stored(cutLeft + bitmapWidth - 1, cutTop + bitmapHeight - 1);
    return VipsRect{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1,
                    std::abs(y1 - y0) + 1};
}

VipsBitmap::~VipsBitmap() {
    // The reservation ends with this bitmap, so the thread must not keep pointing at it; a pointer
    // to another bitmap's reservation is left alone.
    if (MemoryBudget::Reservation::ofThisThread() == &reservation) {
        MemoryBudget::Reservation::setOfThisThread(nullptr);
    }
}

Status VipsBitmap::render(GObjectRef<VipsImage>& image, bool upright) const {
    if (content == nullptr) {
        return renderBlank(bitmapWidth, bitmapHeight, image);
    }
    MemoryBudget::Reservation::setOfThisThread(&reservation);
    const VipsRect cut = storedCut();
    return renderScaled(*content, colourManaged, storedWidth(), storedHeight(),
                        upright ? shownTurned() : 0, image, reservation, isCut() ? &cut : nullptr);
}

std::unique_ptr<JpegCopy> VipsBitmap::jpegCopy() const {
    // The null test comes first because applies() is given the dereferenced source.
    if (content == nullptr || isCut() ||
        !JpegCopy::applies(*content, colourManaged, storedWidth(), storedHeight())) {
        return nullptr;
    }
    return std::make_unique<JpegCopy>(*content, storedWidth(), storedHeight(),
                                      content->orientation());
}

} // namespace Gdiplus
