/*
 * Creates bitmaps from a loaded source or at a fixed size, and turns their content into pixels on
 * request. Drawing only shares the other bitmap's source; the scaling waits until render, which
 * also makes this bitmap's reservation the current one of the calling thread.
 */
#include "VipsBitmap.h"

#include "ImagePipeline.h"

#include <new>
#include <utility>

namespace Gdiplus {

VipsBitmap* VipsBitmap::loaded(std::shared_ptr<const ImageSource> source, bool colourManaged) {
    // Orientations 5 to 8 include a quarter turn, so a 4000 by 3000 file with orientation 6
    // becomes a bitmap of 3000 by 4000.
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

void VipsBitmap::drawFrom(const VipsBitmap& other) {
    if (&other != this) {
        content = other.content;
        colourManaged = other.colourManaged;
    }
}

VipsBitmap::~VipsBitmap() {
    // The thread must not keep a pointer to a reservation that ends with this bitmap; another
    // bitmap's is left alone.
    if (MemoryBudget::Reservation::ofThisThread() == &reservation) {
        MemoryBudget::Reservation::setOfThisThread(nullptr);
    }
}

Status VipsBitmap::render(GObjectRef<VipsImage>& image, bool upright) const {
    if (content == nullptr) {
        return renderBlank(bitmapWidth, bitmapHeight, image);
    }
    MemoryBudget::Reservation::setOfThisThread(&reservation);
    return renderScaled(*content, colourManaged, storedWidth(), storedHeight(),
                        upright ? shownTurned() : 0, image, reservation);
}

std::unique_ptr<JpegCopy> VipsBitmap::jpegCopy() const {
    if (content == nullptr ||
        !JpegCopy::applies(*content, colourManaged, storedWidth(), storedHeight())) {
        return nullptr;
    }
    return std::make_unique<JpegCopy>(*content, storedWidth(), storedHeight(),
                                      content->orientation());
}

} // namespace Gdiplus
