// Reads the size of one image and writes resized copies of one image: by a percentage,
// to given sides, or as the resize parameter says. Throws Exception for a null name, a
// percentage out of range, a destination of no known ending and a parameter of no known
// form, always before any image is loaded.
#pragma once

#include "imaging/ImageTransformer.h"
#include "imaging/ScaledSize.h"

#include <functional>

namespace Gdiplus {
class Bitmap;
class Image;
} // namespace Gdiplus

namespace Korin {

class TreeGuard;

class ImageResizer : public ImageTransformer {
public:
    ImageResizer() = default;
    ~ImageResizer() override = default;

    // The stored width and height from the header, without colour management.
    bool getImageSize(const wchar_t* path, int& width, int& height) const;

    // percentage: 1 to 1000.
    bool resizeByPercentage(const wchar_t* source, const wchar_t* destination, int percentage);
    // A side of 0 follows the aspect ratio.
    bool resizeBySize(const wchar_t* source, const wchar_t* destination, int width, int height);
    // resizeParam: "ratio%", "width,*", "*,height" or "width,height".
    bool resizeFile(const wchar_t* source, const wchar_t* destination, const wchar_t* resizeParam);

    // A new bitmap of width x height holding the whole image drawn scaled; the caller owns
    // it. Its last status says whether it could be created.
    Gdiplus::Bitmap* scaleImage(Gdiplus::Image& image, int width, int height);

protected:
    // Destinations the guard refuses fail like a failed save. Null: every one is allowed.
    void setTreeGuard(const TreeGuard* guard) { treeGuard = guard; }

private:
    using SizeRule = std::function<ScaledSize(UINT sourceWidth, UINT sourceHeight)>;
    bool resizeImage(const wchar_t* source, const wchar_t* destination, const SizeRule& rule);

    const TreeGuard* treeGuard = nullptr;
};

} // namespace Korin
