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

#include <memory>

namespace Korin {
namespace {

// The text of a split part, empty when the part was empty.
const wchar_t* textOf(const String& part) {
    return part.getContents() == nullptr ? L"" : part.getContents();
}

void requireNames(const wchar_t* source, const wchar_t* destination) {
    if (source == nullptr || destination == nullptr) {
        throw Exception(0, "Exception: FileName is NULL.");
    }
}

using Rule = std::function<ScaledSize(UINT sourceWidth, UINT sourceHeight)>;

Rule percentageRule(int percentage) {
    if (percentage <= 0 || percentage > 1000) {
        throw Exception(0, "Exception: Percentage is invalid. It's 1<percentage <=1000. ");
    }
    return [percentage](UINT width, UINT height) {
        return ScaledSize::byPercentage(width, height, percentage);
    };
}

Rule sidesRule(int width, int height) {
    return [width, height](UINT sourceWidth, UINT sourceHeight) {
        return ScaledSize::bySides(sourceWidth, sourceHeight, width, height);
    };
}

// The engine's reason for the calling thread's last failure, or fallback when it gave none.
std::string takeReason(const char* fallback) {
    std::string reason = Gdiplus::GdipTakeFailureReason();
    return reason.empty() ? fallback : reason;
}

} // namespace

std::string ImageResizer::takeFailureReason() {
    return takeReason("cannot be read");
}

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
            const int percentage = _wtoi(textOf(left));
            if (percentage > 0 && percentage <= 1000) {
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
    return resizeImage(source, Target{destination, nullptr, nullptr, nullptr},
                       percentageRule(percentage));
}

bool ImageResizer::resizeBySize(const wchar_t* source, const wchar_t* destination, int width,
                                int height) {
    requireNames(source, destination);
    return resizeImage(source, Target{destination, nullptr, nullptr, nullptr},
                       sidesRule(width, height));
}

bool ImageResizer::resizeImage(const wchar_t* source, const Target& target, const SizeRule& rule) {
    const wchar_t* formatName = getFormatName(target.path);

    const std::unique_ptr<Gdiplus::Bitmap> sourceImage(Gdiplus::Bitmap::FromFile(source, TRUE));
    if (sourceImage == nullptr || sourceImage->GetLastStatus() != Gdiplus::Ok) {
        FailureReport::file(source, takeReason("cannot be read"));
        return false;
    }
    const UINT sourceWidth = sourceImage->GetWidth();
    const UINT sourceHeight = sourceImage->GetHeight();
    Console::wprintf(L"SourceImageSize: width=%d height=%d  %ls\n", sourceWidth, sourceHeight,
                     source);
    if (sourceWidth == 0 || sourceHeight == 0) {
        FailureReport::file(source, "damaged: the picture has a side of 0 pixels");
        return false;
    }

    const ScaledSize size = rule(sourceWidth, sourceHeight);
    const std::unique_ptr<Gdiplus::Bitmap> scaled(
        scaleImage(*sourceImage, size.width, size.height));
    if (scaled == nullptr || scaled->GetLastStatus() != Gdiplus::Ok) {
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
    const bool written = target.folder == nullptr
                             ? scaled->Save(target.path, &clsid, nullptr) == Gdiplus::Ok
                             : scaled->Save(target.folder->handle, target.name, *target.marks,
                                            &clsid, nullptr) == Gdiplus::Ok;
    if (!written) {
        FailureReport::file(source, takeReason("cannot be written"));
        return false;
    }
    Console::wprintf(L"ResizedImageSize: width=%d height=%d  %ls\n", size.width, size.height,
                     target.path);
    return true;
}

Gdiplus::Bitmap* ImageResizer::scaleImage(Gdiplus::Image& image, int width, int height) {
    // The screen surface only serves as the reference for the new bitmap.
    const std::unique_ptr<Gdiplus::Graphics> screen(Gdiplus::Graphics::FromHWND(nullptr));
    auto* bitmap = new Gdiplus::Bitmap(width, height, screen.get());
    if (bitmap != nullptr) {
        const std::unique_ptr<Gdiplus::Graphics> surface(Gdiplus::Graphics::FromImage(bitmap));
        if (surface != nullptr) {
            surface->DrawImage(&image, 0, 0, width, height);
        }
    }
    return bitmap;
}

bool ImageResizer::resizeFile(const wchar_t* source, const wchar_t* destination,
                              const wchar_t* resizeParam) {
    return resizeByParameter(source, Target{destination, nullptr, nullptr, nullptr}, resizeParam);
}

bool ImageResizer::resizeFile(const wchar_t* source, const SaveFolder& folder, const wchar_t* name,
                              const wchar_t* destination, const wchar_t* resizeParam,
                              const CopyMarks& marks) {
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
        return resizeImage(source, target, percentageRule(_wtoi(textOf(left))));
    }
    if (parameter.contains(L",")) {
        if (parameter.split(L',', left, right) != 2) {
            return false;
        }
        Console::wprintf(L"width = [%ls] height = [%ls]\n", textOf(left), textOf(right));
        // A "*" side reads as 0, which follows the aspect ratio.
        requireNames(source, target.path);
        return resizeImage(source, target, sidesRule(_wtoi(textOf(left)), _wtoi(textOf(right))));
    }
    const std::string typed = TextCodec::encodeForLocale(textOf(parameter));
    throw Exception(0, "Exception: Invalid resizing resizeParameter: %s", typed.c_str());
}

} // namespace Korin
