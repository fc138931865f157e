// Reads the size of one image and writes resized copies of one image: by a percentage,
// to given sides, or as the resize parameter says, with the copy options (a box to fit or
// fill, never enlarged, the JPEG quality) set on the resizer. Throws Exception for a null name, a
// percentage out of range, a destination of no known ending and a parameter of no known
// form, always before any image is loaded. A copy that fails once its parameter was read
// prints the source and the reason on standard error (FailureReport).
#pragma once

#include "CopyMarks.h"
#include "CopyOptions.h"
#include "ImageTransformer.h"
#include "ScaledSize.h"

#include <functional>
#include <optional>
#include <string>

namespace Gdiplus {
class Bitmap;
class Image;
} // namespace Gdiplus

namespace Korin {

struct SaveFolder;

class ImageResizer : public ImageTransformer {
public:
    ImageResizer() = default;
    ~ImageResizer() override = default;

    // The stored width and height from the header, without colour management.
    bool getImageSize(const wchar_t* path, int& width, int& height) const;
    // Why the calling thread's last getImageSize failed, in words a user can act on.
    static std::string takeFailureReason();

    // Why no image can be resized with the parameter (of no known form, a percentage out of
    // range); empty when it can be used.
    static std::string parameterFault(const wchar_t* resizeParam);

    // W,H with both sides at least 1 and within INT_MAX, as a box takes it; empty when the
    // parameter has another form.
    static std::optional<ScaledSize> boxOf(const wchar_t* resizeParam);

    // The options every later copy is made with.
    void setCopyOptions(const CopyOptions& options) { copy = options; }
    const CopyOptions& copyOptions() const { return copy; }

    // percentage: 1 to 1000.
    bool resizeByPercentage(const wchar_t* source, const wchar_t* destination, int percentage);
    // A side of 0 follows the aspect ratio.
    bool resizeBySize(const wchar_t* source, const wchar_t* destination, int width, int height);
    // resizeParam: "ratio%", "width,*", "*,height" or "width,height".
    bool resizeFile(const wchar_t* source, const wchar_t* destination, const wchar_t* resizeParam);
    // The same into folder under name, which is one path part; destination is the copy's
    // path as printed, and the copy carries the marks. Fails like a failed save when the
    // folder takes no copies.
    bool resizeFile(const wchar_t* source, const SaveFolder& folder, const wchar_t* name,
                    const wchar_t* destination, const wchar_t* resizeParam, const CopyMarks& marks);

    // A new bitmap of width x height holding the whole image drawn scaled; the caller owns
    // it. Its last status says whether it could be created.
    Gdiplus::Bitmap* scaleImage(Gdiplus::Image& image, int width, int height);
    // The same, drawn at the size drawn and cut to size about the picture's centre; null
    // when the draw fails.
    Gdiplus::Bitmap* scaleImage(Gdiplus::Image& image, ScaledSize drawn, ScaledSize size);

private:
    // The copy's printed path, and the folder, name and marks it is written with; no
    // folder: by path.
    struct Target {
        const wchar_t* path;
        const SaveFolder* folder;
        const wchar_t* name;
        const CopyMarks* marks;
    };
    using SizeRule = std::function<ScaledSize(UINT sourceWidth, UINT sourceHeight)>;

    bool resizeByParameter(const wchar_t* source, const Target& target, const wchar_t* resizeParam);
    // A fill box crops the scaled picture to it about the centre where it covers the box.
    bool resizeImage(const wchar_t* source, const Target& target, const SizeRule& rule,
                     std::optional<ScaledSize> fillBox = std::nullopt);
    // The rule of a parameter's sides under the copy options.
    SizeRule sidesRule(int width, int height) const;
    SizeRule percentageRule(int percentage) const;

    CopyOptions copy;
};

} // namespace Korin
