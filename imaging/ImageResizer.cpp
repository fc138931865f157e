/*
 * Makes resized copies by turning each request into a Target, which says where the copy goes, and
 * a SizeRule, which works out the copy's size from the source's. Both meet in resizeImage, which
 * loads the source, applies the rule, draws the scaled bitmap, picks the encoder and saves.
 * Parameters are checked while the rule is being built, so a bad one throws before a file is
 * opened, while later failures are reported and give false. The copy options are shared state:
 * each rule takes its own copy of what it needs, and resizeImage reads the quality when it saves.
 */
#include "ImageResizer.h"

#include "Console.h"
#include "Exception.h"
#include "FailureReport.h"
#include "GdiplusBitmap.h"
#include "GdiplusFlat.h"
#include "GdiplusGraphics.h"
#include "RuntimeLibrary.h"
#include "SaveFolder.h"
#include "String.h"
#include "TextCodec.h"

#include <climits>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string_view>

namespace Korin {
namespace {

// The comparison is case-sensitive, so formatName has to be a format name as getCopyFormatName
// returns it, not an ending taken from a file name. Null gives false.
bool takesQuality(const wchar_t* formatName) {
    for (const wchar_t* lossy : {L"JPEG", L"WEBP", L"AVIF", L"JXL"}) {
        if (formatName != nullptr && std::wcscmp(formatName, lossy) == 0) {
            return true;
        }
    }
    return false;
}

// The text of a split part, empty when the part was empty.
const wchar_t* textOf(const String& part) {
    // The callers hand the result to _wtoi and to %ls, and neither may be given null.
    return part.getContents() == nullptr ? L"" : part.getContents();
}

void requireNames(const wchar_t* source, const wchar_t* destination) {
    if (source == nullptr || destination == nullptr) {
        throw Exception(0, "Exception: FileName is NULL.");
    }
}

// Decimal digits only, 1 to INT_MAX.
std::optional<INT> boxSide(std::wstring_view digits) {
    // Ten digits are enough for INT_MAX (2147483647) and keep the sum below far from overflowing
    // 64 bits. Leading zeros count towards the ten, so an eleven-character "00000000800" is
    // refused although its value would fit.
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9') {
            return std::nullopt;
        }
        value = value * 10 + (digit - L'0');
    }
    // The length test alone lets through "0" and "2147483648"; this one refuses both, so the cast
    // below cannot change the value.
    if (value < 1 || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<INT>(value);
}

// The percentages a resize takes.
bool percentageInRange(int percentage) {
    return percentage > 0 && percentage <= 1000;
}

// The engine's reason for the calling thread's last failure, or fallback when it gave none.
std::string takeReason(const char* fallback) {
    std::string reason = Gdiplus::GdipTakeFailureReason();
    return reason.empty() ? fallback : reason;
}

} // namespace

std::optional<ScaledSize> ImageResizer::boxOf(const wchar_t* resizeParam) {
    if (resizeParam == nullptr) {
        return std::nullopt;
    }
    const std::wstring_view text = resizeParam;
    // Only the first comma splits. In "800,600,1" the height part is "600,1", which boxSide
    // refuses for its comma, and "800,*" fails on the star.
    const std::size_t comma = text.find(L',');
    if (comma == text.npos) {
        return std::nullopt;
    }
    const std::optional<INT> width = boxSide(text.substr(0, comma));
    const std::optional<INT> height = boxSide(text.substr(comma + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return ScaledSize{*width, *height};
}

// The range is checked here and not inside the returned rule, because the rule runs only once the
// source is loaded.
ImageResizer::SizeRule ImageResizer::percentageRule(int percentage) const {
    if (!percentageInRange(percentage)) {
        throw Exception(0, "Exception: Percentage is invalid. It's 1<percentage <=1000. ");
    }
    // Captures values and not this, so the rule does not depend on the resizer's life or on a
    // later setCopyOptions.
    return [percentage, shrinkOnly = copy.shrinkOnly](UINT width, UINT height) {
        const ScaledSize size = ScaledSize::byPercentage(width, height, percentage);
        return shrinkOnly ? ScaledSize::notEnlarged(width, height, size) : size;
    };
}

// Builds the rule for typed sides; the box option selects the branch each time the rule runs. A
// rule only returns the size to draw at, and the cut to a fill box is made later in resizeImage.
ImageResizer::SizeRule ImageResizer::sidesRule(int width, int height) const {
    const CopyOptions options = copy;
    return [width, height, options](UINT sourceWidth, UINT sourceHeight) {
        switch (options.box) {
        case CopyOptions::Box::Fit: {
            const ScaledSize size = ScaledSize::fitting(sourceWidth, sourceHeight, width, height);
            return options.shrinkOnly ? ScaledSize::notEnlarged(sourceWidth, sourceHeight, size)
                                      : size;
        }
        case CopyOptions::Box::Fill:
            // A source smaller than the box on a side is copied whole at its own size.
            if (options.shrinkOnly &&
                !ScaledSize::covers(sourceWidth, sourceHeight, width, height)) {
                // INT_MAX on both sides is a limit that no source goes beyond, so notEnlarged is
                // left with the source's own size.
                return ScaledSize::notEnlarged(sourceWidth, sourceHeight, {INT_MAX, INT_MAX});
            }
            // The result can be larger than the box on one side: a 4000x2000 source covers a
            // 1000x1000 box at 2000x1000.
            return ScaledSize::covering(sourceWidth, sourceHeight, width, height);
        case CopyOptions::Box::None:
            break;
        }
        const ScaledSize size = ScaledSize::bySides(sourceWidth, sourceHeight, width, height);
        if (!options.shrinkOnly) {
            return size;
        }
        // Two typed sides set the shape themselves and are limited by lesserSides. When a side is
        // 0, as in "800,*", the shape comes from the source, so notEnlarged gets the size.
        return width > 0 && height > 0 ? ScaledSize::lesserSides(sourceWidth, sourceHeight, size)
                                       : ScaledSize::notEnlarged(sourceWidth, sourceHeight, size);
    };
}

std::string ImageResizer::takeFailureReason() {
    return takeReason("cannot be read");
}

// Tests the forms in the same order as resizeByParameter, percent sign before comma, so the two
// must be changed together. "1500%" gives the out-of-range text, and a percent form that does not
// split into exactly one part falls through to the text about unknown forms. A box needs the
// stricter test in boxOf.
std::string ImageResizer::parameterFault(const wchar_t* resizeParam) {
    if (resizeParam == nullptr) {
        return {};
    }
    const String parameter(resizeParam);
    String left;
    String right;
    const std::string typed = TextCodec::encodeForLocale(resizeParam);
    if (parameter.contains(L"%")) {
        if (parameter.split(L'%', left, right) == 1) {
            if (percentageInRange(_wtoi(textOf(left)))) {
                return {};
            }
            return "the percentage of the resize parameter '" + typed +
                   "' is out of range: it must be 1 to 1000";
        }
    } else if (parameter.contains(L",") && parameter.split(L',', left, right) == 2) {
        return {};
    }
    return "the resize parameter '" + typed +
           "' has no known form: it is \"ratio%\", \"width,*\", \"*,height\" or "
           "\"width,height\"";
}

bool ImageResizer::getImageSize(const wchar_t* path, int& width, int& height) const {
    if (path == nullptr) {
        return false;
    }
    const std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(path, FALSE));
    // width and height are written only after this test, so the caller's values are unchanged when
    // the result is false.
    if (bitmap == nullptr || bitmap->GetLastStatus() != Gdiplus::Ok) {
        return false;
    }
    width = static_cast<int>(bitmap->GetWidth());
    height = static_cast<int>(bitmap->GetHeight());
    return true;
}

bool ImageResizer::resizeByPercentage(const wchar_t* source, const wchar_t* destination,
                                      int percentage) {
    requireNames(source, destination);
    // The null folder in the Target makes resizeImage save by path; name and marks are then not
    // read.
    return resizeImage(source, Target{destination, nullptr, nullptr, nullptr},
                       percentageRule(percentage));
}

bool ImageResizer::resizeBySize(const wchar_t* source, const wchar_t* destination, int width,
                                int height) {
    requireNames(source, destination);
    return resizeImage(source, Target{destination, nullptr, nullptr, nullptr},
                       sidesRule(width, height));
}

// Returns true only when the copy was saved; each false return has first reported the source with
// a reason. The order matters for cost and for messages: the name is checked before loading, and
// the folder is asked only once there is a bitmap to write.
bool ImageResizer::resizeImage(const wchar_t* source, const Target& target, const SizeRule& rule,
                               std::optional<ScaledSize> fillBox) {
    // Done before loading, because an ending of no known format throws here.
    const wchar_t* formatName = getCopyFormatName(target.path);

    const std::unique_ptr<Gdiplus::Bitmap> sourceImage(Gdiplus::Bitmap::FromFile(source, TRUE));
    if (sourceImage == nullptr || sourceImage->GetLastStatus() != Gdiplus::Ok) {
        FailureReport::file(source, takeFailureReason());
        return false;
    }
    const UINT sourceWidth = sourceImage->GetWidth();
    const UINT sourceHeight = sourceImage->GetHeight();
    Console::wprintf(L"SourceImageSize: width=%d height=%d  %ls\n", sourceWidth, sourceHeight,
                     source);
    // The size rules scale in proportion to the source's sides, so an empty side must not reach
    // them.
    if (sourceWidth == 0 || sourceHeight == 0) {
        FailureReport::file(source, "damaged: the picture has a side of 0 pixels");
        return false;
    }

    const ScaledSize drawn = rule(sourceWidth, sourceHeight);
    // drawn is the size the picture is scaled to, size that of the bitmap saved. With a 1000x1000
    // fill box and a 4000x2000 source, drawn is 2000x1000 and size 1000x1000. If drawn does not
    // cover the box, as when a small source may not be enlarged, size equals drawn and nothing is
    // cut.
    const ScaledSize size = fillBox && ScaledSize::covers(static_cast<UINT>(drawn.width),
                                                          static_cast<UINT>(drawn.height),
                                                          fillBox->width, fillBox->height)
                                ? *fillBox
                                : drawn;
    const std::unique_ptr<Gdiplus::Bitmap> scaled(scaleImage(*sourceImage, drawn, size));
    if (scaled == nullptr || scaled->GetLastStatus() != Gdiplus::Ok) {
        // The engine keeps its reason per thread, so it is fetched on this thread right after the
        // failure.
        FailureReport::file(source, takeReason("the copy cannot be made"));
        return false;
    }
    CLSID clsid{};
    if (!findEncoder(formatName, clsid)) {
        FailureReport::file(source, "no encoder writes the copy's form");
        return false;
    }
    if (target.folder != nullptr && !target.folder->takesCopies()) {
        FailureReport::file(source, target.folder->refusal.empty() ? "cannot be written"
                                                                   : target.folder->refusal);
        return false;
    }
    // The quality goes to the lossy formats' encoders only, as the platform's encoders for
    // other formats take no such parameter; the default passes none.
    ULONG quality = static_cast<ULONG>(copy.quality);
    // The parameter block holds the address of quality, not its value, so quality has to stay in
    // scope until Save returns.
    Gdiplus::EncoderParameters qualityParameter{
        1, {{Gdiplus::EncoderQuality, 1, Gdiplus::EncoderParameterValueTypeLong, &quality}}};
    const Gdiplus::EncoderParameters* parameters =
        copy.quality != CopyOptions::kDefaultQuality && takesQuality(formatName) ? &qualityParameter
                                                                                 : nullptr;
    // marks is dereferenced only when there is a folder; the Targets that save by path carry null
    // there.
    const bool written = target.folder == nullptr
                             ? scaled->Save(target.path, &clsid, parameters) == Gdiplus::Ok
                             : scaled->Save(target.folder->handle, target.name, *target.marks,
                                            &clsid, parameters) == Gdiplus::Ok;
    if (!written) {
        FailureReport::file(source, takeReason("cannot be written"));
        return false;
    }
    // Prints the size of the saved bitmap, which after a fill cut is smaller than the size drawn.
    Console::wprintf(L"ResizedImageSize: width=%d height=%d  %ls\n", size.width, size.height,
                     target.path);
    return true;
}

// Equal sizes give an offset of 0,0 and no cut.
Gdiplus::Bitmap* ImageResizer::scaleImage(Gdiplus::Image& image, int width, int height) {
    return scaleImage(image, ScaledSize{width, height}, ScaledSize{width, height});
}

// Half of the excess is moved off the left and top edges: 2000x1000 cut to 1000x1000 is drawn at
// -500,0. The division drops a remainder, so an odd excess loses its extra pixel on the right or
// bottom.
Gdiplus::Bitmap* ImageResizer::scaleImage(Gdiplus::Image& image, ScaledSize drawn,
                                          ScaledSize size) {
    // The screen surface only serves as the reference for the new bitmap.
    const std::unique_ptr<Gdiplus::Graphics> screen(Gdiplus::Graphics::FromHWND(nullptr));
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(size.width, size.height, screen.get());
    // Declared after bitmap so that on the early return it is destroyed before the bitmap it draws
    // on.
    const std::unique_ptr<Gdiplus::Graphics> surface(Gdiplus::Graphics::FromImage(bitmap.get()));
    // Drawn larger than the bitmap, the picture is cut to it about its centre; a cut that
    // cannot be drawn leaves no copy, its reason kept. A bitmap that could not be created
    // says so by its status.
    const Gdiplus::Status drawing =
        surface->DrawImage(&image, -((drawn.width - size.width) / 2),
                           -((drawn.height - size.height) / 2), drawn.width, drawn.height);
    // With equal sizes a failed draw does not give null: the bitmap is returned and the caller
    // looks at its status.
    if (drawing != Gdiplus::Ok && !(drawn == size)) {
        return nullptr;
    }
    return bitmap.release();
}

bool ImageResizer::resizeFile(const wchar_t* source, const wchar_t* destination,
                              const wchar_t* resizeParam) {
    return resizeByParameter(source, Target{destination, nullptr, nullptr, nullptr}, resizeParam);
}

bool ImageResizer::resizeFile(const wchar_t* source, const SaveFolder& folder, const wchar_t* name,
                              const wchar_t* destination, const wchar_t* resizeParam,
                              const CopyMarks& marks) {
    // The Target only borrows these addresses, which is enough because the copy is finished before
    // the call returns.
    return resizeByParameter(source, Target{destination, &folder, name, &marks}, resizeParam);
}

bool ImageResizer::resizeByParameter(const wchar_t* source, const Target& target,
                                     const wchar_t* resizeParam) {
    const String parameter(resizeParam);
    String left;
    String right;
    if (parameter.contains(L"%")) {
        if (parameter.split(L'%', left, right) != 1) {
            return false;
        }
        // Only the part before the sign is the number; "%50" reads as 0.
        Console::wprintf(L"percentage = [%ls]\n", textOf(left));
        requireNames(source, target.path);
        // _wtoi gives 0 for text that is no number, so "abc%" is refused by percentageRule as out
        // of range.
        return resizeImage(source, target, percentageRule(_wtoi(textOf(left))));
    }
    if (parameter.contains(L",")) {
        if (parameter.split(L',', left, right) != 2) {
            return false;
        }
        Console::wprintf(L"width = [%ls] height = [%ls]\n", textOf(left), textOf(right));
        // A "*" side reads as 0, which follows the aspect ratio.
        requireNames(source, target.path);
        // A box needs two real sides. "800,*" is good without a box, as width 800 and height 0,
        // but with one boxOf returns empty and the call throws.
        if (copy.box != CopyOptions::Box::None) {
            const std::optional<ScaledSize> box = boxOf(resizeParam);
            if (!box) {
                throw Exception(0, "Exception: A box needs the resize parameter \"width,height\"");
            }
            // Only Fill hands the box on, as that is what makes resizeImage cut; a fitted picture
            // is saved at the size its rule gives.
            return resizeImage(source, target, sidesRule(box->width, box->height),
                               copy.box == CopyOptions::Box::Fill ? box : std::nullopt);
        }
        return resizeImage(source, target, sidesRule(_wtoi(textOf(left)), _wtoi(textOf(right))));
    }
    // The message below is a narrow format, so the wide text is encoded first, and typed keeps the
    // bytes alive while the message is built.
    const std::string typed = TextCodec::encodeForLocale(textOf(parameter));
    throw Exception(0, "Exception: Invalid resizing resizeParameter: %s", typed.c_str());
}

} // namespace Korin
