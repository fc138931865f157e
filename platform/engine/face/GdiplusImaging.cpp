// The flat imaging calls over libvips. Bitmap and surface handles are VipsBitmap and
// VipsGraphics objects; every call checks its arguments before touching them.
#include "GdiplusFlat.h"

#include "FailureReason.h"
#include "ImageEncoderList.h"
#include "ImagePipeline.h"
#include "ImageSaver.h"
#include "ImageSource.h"
#include "JpegCopy.h"
#include "TextCodec.h"
#include "VipsBitmap.h"
#include "VipsGraphics.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace Gdiplus {
namespace {

const char* const kPixelBoundText = "2147483647 bytes of 32-bit pixels and 10000000 pixels a side";

std::string pixelsText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The flat calls never throw: memory that cannot be had is a status like any other.
template <typename Call> Status withoutThrowing(Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        recordFailureReason("the memory it needs cannot be had");
        return OutOfMemory;
    }
}

Status createFromFile(const WCHAR* filename, GpBitmap** bitmap, bool colourManaged) {
    if (filename == nullptr || bitmap == nullptr) {
        return InvalidParameter;
    }
    *bitmap = nullptr;
    takeFailureReason();
    takeDecoderWarnings();
    std::shared_ptr<const ImageSource> source;
    const Status status = ImageSource::open(filename,
                                            colourManaged ? ImageSource::HeaderRead::Whole
                                                          : ImageSource::HeaderRead::SizeFirst,
                                            source);
    if (status != Ok) {
        return status;
    }
    // Only the header has been read, so a picture too large to decode costs nothing.
    if (colourManaged && !fitsPixelBound(source->width(), source->height())) {
        recordFailureReason("too large: " + pixelsText(source->width(), source->height()) +
                            ", beyond the bound of " + kPixelBoundText);
        return OutOfMemory;
    }
    VipsBitmap* created = VipsBitmap::loaded(std::move(source), colourManaged);
    if (created == nullptr) {
        return OutOfMemory;
    }
    *bitmap = created;
    return Ok;
}

// What the parameters ask for: the JPEG quality (EncoderQuality, one long value from 1 to
// 100, 0 taken as 1 as libjpeg does) and the metadata kept (EncoderKeepMetadata), each at
// most once. False for any other parameter or value.
struct SaveParameters {
    int quality = JpegEncoder::kDefaultQuality;
    ULONG metadata = EncoderMetadataNone;
};

bool parametersOf(const EncoderParameters* encoderParams, SaveParameters& asked) {
    if (encoderParams == nullptr) {
        return true;
    }
    bool qualitySeen = false;
    bool metadataSeen = false;
    // The list runs on past the struct's one declared entry, as the platform's does.
    const EncoderParameter* const parameters = encoderParams->Parameter;
    for (UINT i = 0; i < encoderParams->Count; ++i) {
        const EncoderParameter& parameter = parameters[i];
        if (parameter.Type != EncoderParameterValueTypeLong || parameter.NumberOfValues != 1 ||
            parameter.Value == nullptr) {
            return false;
        }
        const ULONG value = *static_cast<const ULONG*>(parameter.Value);
        if (parameter.Guid == EncoderQuality && !qualitySeen && value <= 100) {
            qualitySeen = true;
            asked.quality = value == 0 ? 1 : static_cast<int>(value);
        } else if (parameter.Guid == EncoderKeepMetadata && !metadataSeen &&
                   value <= EncoderMetadataWithLocation) {
            metadataSeen = true;
            asked.metadata = value;
        } else {
            return false;
        }
    }
    return true;
}

// Renders the image and hands its pixels to save, which writes them to the destination;
// a JPEG copy that needs no pipeline goes to saveCopy instead. Both are given the quality
// and the metadata kept.
template <typename Save, typename SaveCopy>
Status saveRendered(GpImage* image, const CLSID* clsidEncoder,
                    const EncoderParameters* encoderParams, const Save& save,
                    const SaveCopy& saveCopy) {
    if (image == nullptr || clsidEncoder == nullptr) {
        return InvalidParameter;
    }
    SaveParameters asked;
    if (!parametersOf(encoderParams, asked)) {
        return NotImplemented;
    }
    const int quality = asked.quality;
    const CopyMetadata::Location location = asked.metadata == EncoderMetadataWithLocation
                                                ? CopyMetadata::Location::Kept
                                                : CopyMetadata::Location::Removed;
    const std::optional<EncoderFormat> format = ImageEncoderList::formatOf(*clsidEncoder);
    if (!format) {
        // What the platform answers for an encoder it does not have.
        return FileNotFound;
    }
    takeFailureReason();
    takeDecoderWarnings();
    return withoutThrowing([&] {
        const VipsBitmap* bitmap = VipsBitmap::of(image);
        if (*format == EncoderFormat::Jpeg) {
            if (const std::unique_ptr<JpegCopy> copy = bitmap->jpegCopy()) {
                copy->setQuality(quality);
                if (asked.metadata != EncoderMetadataNone) {
                    copy->keepMetadata(location);
                }
                return saveCopy(*copy);
            }
        }
        // JPEG and TIFF copies keep the pixels as stored and the orientation tag; the other
        // formats hold no tag, so their pixels are turned upright.
        const bool tagged = *format == EncoderFormat::Jpeg || *format == EncoderFormat::Tiff;
        const int orientation = bitmap->orientation();
        const bool upright = !tagged && bitmap->turnsUpright();
        GObjectRef<VipsImage> pixels;
        const Status status = bitmap->render(pixels, upright);
        if (status != Ok) {
            return status;
        }
        if (asked.metadata == EncoderMetadataNone) {
            return save(pixels.get(), upright ? 0 : orientation, *format, quality, nullptr);
        }
        // Upright pixels display as orientation 1.
        const CopyMetadata kept =
            CopyMetadata::of(bitmap->sourceFields(), pixels.get()->Xsize, pixels.get()->Ysize,
                             upright ? 1 : orientation, location);
        return save(pixels.get(), upright ? 0 : orientation, *format, quality, &kept);
    });
}

} // namespace

Status GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
    return withoutThrowing([&] { return createFromFile(filename, bitmap, false); });
}

Status GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap) {
    return withoutThrowing([&] { return createFromFile(filename, bitmap, true); });
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
    if (image == nullptr || width == nullptr) {
        return InvalidParameter;
    }
    *width = static_cast<UINT>(VipsBitmap::of(image)->width());
    return Ok;
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
    if (image == nullptr || height == nullptr) {
        return InvalidParameter;
    }
    *height = static_cast<UINT>(VipsBitmap::of(image)->height());
    return Ok;
}

Status GdipDisposeImage(GpImage* image) {
    if (image == nullptr) {
        return InvalidParameter;
    }
    delete VipsBitmap::of(image);
    return Ok;
}

Status GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics) {
    // There are no windows here; the null window stands for the screen.
    if (hwnd != nullptr || graphics == nullptr) {
        return InvalidParameter;
    }
    *graphics = new (std::nothrow) VipsGraphics(nullptr);
    return *graphics == nullptr ? OutOfMemory : Ok;
}

Status GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap) {
    if (target == nullptr || bitmap == nullptr) {
        return InvalidParameter;
    }
    *bitmap = nullptr;
    takeFailureReason();
    if (width <= 0 || height <= 0) {
        recordFailureReason("the copy would be " + pixelsText(width, height) +
                            ": a side must be at least 1 pixel");
        return InvalidParameter;
    }
    if (!fitsPixelBound(width, height)) {
        recordFailureReason("too large: a copy of " + pixelsText(width, height) +
                            ", beyond the bound of " + kPixelBoundText);
        return OutOfMemory;
    }
    *bitmap = VipsBitmap::created(width, height);
    return *bitmap == nullptr ? OutOfMemory : Ok;
}

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (image == nullptr || graphics == nullptr) {
        return InvalidParameter;
    }
    *graphics = nullptr;
    VipsBitmap* bitmap = VipsBitmap::of(image);
    // Drawing lands on new bitmaps only; a loaded file's pixels stay as the file has them.
    if (!bitmap->isNew()) {
        return NotImplemented;
    }
    *graphics = new (std::nothrow) VipsGraphics(bitmap);
    return *graphics == nullptr ? OutOfMemory : Ok;
}

Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                          INT height) {
    if (graphics == nullptr || image == nullptr || width <= 0 || height <= 0) {
        return InvalidParameter;
    }
    VipsBitmap* target = VipsGraphics::of(graphics)->target();
    // Only a draw that covers the whole bitmap is provided: it replaces what was there, and
    // one larger than the bitmap is cut to it.
    if (target == nullptr || x > 0 || y > 0 || std::int64_t{x} + width < target->width() ||
        std::int64_t{y} + height < target->height()) {
        return NotImplemented;
    }
    takeFailureReason();
    // Only the part the bitmap holds is ever computed; the bitmap is within the pixel bound.
    if (!fitsSideBound(width, height)) {
        recordFailureReason("too large: the picture scaled to " + pixelsText(width, height) +
                            " before the cut, beyond libvips' bound of 10000000 pixels a side");
        return OutOfMemory;
    }
    target->drawFrom(*VipsBitmap::of(image), -x, -y, width, height);
    return Ok;
}

Status GdipDeleteGraphics(GpGraphics* graphics) {
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    delete VipsGraphics::of(graphics);
    return Ok;
}

Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams) {
    if (filename == nullptr) {
        return InvalidParameter;
    }
    return saveRendered(
        image, clsidEncoder, encoderParams,
        [&](VipsImage* pixels, int orientation, EncoderFormat format, int quality,
            const CopyMetadata* kept) {
            return saveImage(pixels, orientation, format, TextCodec::encodeUtf8(filename), quality,
                             kept);
        },
        [&](JpegCopy& copy) { return saveJpegCopy(copy, TextCodec::encodeUtf8(filename)); });
}

Status GdipSaveImageToFolder(GpImage* image, const FolderHandle* folder, const WCHAR* name,
                             const CopyMarks* marks, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams) {
    if (folder == nullptr || name == nullptr || marks == nullptr) {
        return InvalidParameter;
    }
    return saveRendered(
        image, clsidEncoder, encoderParams,
        [&](VipsImage* pixels, int orientation, EncoderFormat format, int quality,
            const CopyMetadata* kept) {
            return saveImage(pixels, orientation, format, *folder, TextCodec::encodeUtf8(name),
                             *marks, quality, kept);
        },
        [&](JpegCopy& copy) {
            return saveJpegCopy(copy, *folder, TextCodec::encodeUtf8(name), *marks);
        });
}

} // namespace Gdiplus
