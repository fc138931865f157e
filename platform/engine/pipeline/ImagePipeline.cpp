#include "ImagePipeline.h"

#include "FailureReason.h"
#include "FileTimeLimit.h"
#include "ImagingStatus.h"
#include "LanczosReduction.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace Gdiplus {
namespace {

Status failed() {
    return statusFromVipsFailure(VipsFailure::Pipeline);
}

double maximumAlpha(const VipsImage* image) {
    switch (image->Type) {
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_GREY16:
        return 65535.0;
    case VIPS_INTERPRETATION_scRGB:
        return 1.0;
    default:
        return 255.0;
    }
}

// Lanczos3 on both axes, vertically first, each axis at libvips' reducing gap of 2 (an
// integer box shrink first where the axis shrinks by more than twice that); libvips maps
// pixel centres onto pixel centres here. These are the steps vips_resize takes, without
// the operations it wraps them in, which cost more than the reduction on small pictures.
// LanczosReduction gives the same pixels in one operation where the factors allow.
Status reduce(VipsImage* image, double hscale, double vscale, GObjectRef<VipsImage>& result) {
    constexpr double kGap = LanczosReduction::kGap;
    // No axis drops below one pixel.
    hscale = std::max(hscale, 1.0 / image->Xsize);
    vscale = std::max(vscale, 1.0 / image->Ysize);
    const double hshrink = hscale < 1.0 ? 1.0 / hscale : 1.0;
    const double vshrink = vscale < 1.0 ? 1.0 / vscale : 1.0;
    if (LanczosReduction::takes(image, hshrink, vshrink)) {
        return LanczosReduction::reduce(image, hshrink, vshrink, result.out()) != 0 ? failed() : Ok;
    }
    GObjectRef<VipsImage> reduced;
    if (vscale < 1.0) {
        if (vips_reducev(image, reduced.out(), vshrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap", kGap,
                         nullptr) != 0) {
            return failed();
        }
        image = reduced.get();
    }
    if (hscale < 1.0) {
        GObjectRef<VipsImage> across;
        if (vips_reduceh(image, across.out(), hshrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap", kGap,
                         nullptr) != 0) {
            return failed();
        }
        reduced = std::move(across);
    } else if (!reduced) {
        reduced = GObjectRef<VipsImage>(image);
        g_object_ref(image);
    }
    result = std::move(reduced);
    return Ok;
}

// An axis that shrinks is reduced first as above; the axes that grow are then interpolated
// (bicubic, as libvips upsizes) with pixel centres mapped onto pixel centres: output x
// samples the input at (x + 0.5) / scale - 0.5. vips_resize's upsizing leaves out the
// output's half pixel, which moves the picture half an output pixel right and down.
Status enlarge(VipsImage* image, int width, int height, GObjectRef<VipsImage>& result) {
    GObjectRef<VipsImage> reduced;
    if (width < image->Xsize || height < image->Ysize) {
        const Status status =
            reduce(image, std::min(1.0, static_cast<double>(width) / image->Xsize),
                   std::min(1.0, static_cast<double>(height) / image->Ysize), reduced);
        if (status != Ok) {
            return status;
        }
        image = reduced.get();
    }
    const double hscale = static_cast<double>(width) / image->Xsize;
    const double vscale = static_cast<double>(height) / image->Ysize;
    VipsInterpolate* bicubic = vips_interpolate_new("bicubic");
    if (bicubic == nullptr) {
        return failed();
    }
    VipsArrayInt* area = vips_array_int_newv(4, 0, 0, width, height);
    const int failure =
        vips_affine(image, result.out(), hscale, 0.0, 0.0, vscale, "interpolate", bicubic, "oarea",
                    area, "idx", 0.5, "idy", 0.5, "odx", -0.5, "ody", -0.5, "extend",
                    VIPS_EXTEND_COPY, "premultiplied", TRUE, nullptr);
    vips_area_unref(VIPS_AREA(area));
    g_object_unref(bicubic);
    return failure != 0 ? failed() : Ok;
}

// Alpha is premultiplied around the resampling whichever axes change, so that colour
// hidden under transparent pixels never bleeds into visible ones.
Status resize(GObjectRef<VipsImage>& image, int width, int height) {
    const double hscale = static_cast<double>(width) / image.get()->Xsize;
    const double vscale = static_cast<double>(height) / image.get()->Ysize;
    if (image.get()->Xsize == width && image.get()->Ysize == height) {
        return Ok;
    }
    const bool alpha = vips_image_hasalpha(image.get()) != 0;
    const VipsBandFormat format = image.get()->BandFmt;
    GObjectRef<VipsImage> premultiplied;
    if (alpha) {
        if (vips_premultiply(image.get(), premultiplied.out(), "max_alpha",
                             maximumAlpha(image.get()), nullptr) != 0) {
            return failed();
        }
    } else {
        premultiplied = image;
    }
    GObjectRef<VipsImage> resized;
    const Status status = hscale <= 1.0 && vscale <= 1.0
                              ? reduce(premultiplied.get(), hscale, vscale, resized)
                              : enlarge(premultiplied.get(), width, height, resized);
    if (status != Ok) {
        return status;
    }
    if (alpha) {
        GObjectRef<VipsImage> unpremultiplied;
        if (vips_unpremultiply(resized.get(), unpremultiplied.out(), "max_alpha",
                               maximumAlpha(image.get()), nullptr) != 0 ||
            vips_cast(unpremultiplied.get(), resized.out(), format, nullptr) != 0) {
            return failed();
        }
    }
    // Rounding inside the resampler may leave a side one pixel off; the size is exact.
    if (resized.get()->Xsize != width || resized.get()->Ysize != height) {
        GObjectRef<VipsImage> exact;
        if (vips_embed(resized.get(), exact.out(), 0, 0, width, height, "extend", VIPS_EXTEND_COPY,
                       nullptr) != 0) {
            return failed();
        }
        resized = std::move(exact);
    }
    image = std::move(resized);
    return Ok;
}

bool isCmyk(const VipsImage* image) {
    return image->Type == VIPS_INTERPRETATION_CMYK && image->Bands >= 4;
}

// To sRGB from the embedded profile, or from a generic CMYK profile for CMYK without one.
// A profile that does not fit the pixels is ignored, as if there were none.
Status toSrgb(GObjectRef<VipsImage>& image) {
    const bool profiled = vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0;
    if (!profiled && !isCmyk(image.get())) {
        return Ok;
    }
    const char* fallback = isCmyk(image.get()) ? "cmyk" : nullptr;
    // 16-bit pixels stay 16-bit here, since the transform passes alpha through unscaled.
    const int depth = image.get()->BandFmt == VIPS_FORMAT_USHORT ? 16 : 8;
    GObjectRef<VipsImage> converted;
    if (vips_icc_transform(image.get(), converted.out(), "srgb", "embedded", TRUE, "input_profile",
                           fallback, "depth", depth, nullptr) != 0) {
        if (isCmyk(image.get())) {
            return failed();
        }
        vips_error_clear();
        return Ok;
    }
    image = std::move(converted);
    return Ok;
}

// Copies are 8 bits a sample: 16-bit samples keep their top byte, and colour spaces that
// are not device RGB or grey (CIELAB, XYZ, scRGB) are converted to sRGB.
Status toEightBit(GObjectRef<VipsImage>& image) {
    VipsImage* in = image.get();
    if (in->BandFmt == VIPS_FORMAT_UCHAR) {
        return Ok;
    }
    GObjectRef<VipsImage> converted;
    switch (in->Type) {
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_YXY:
    case VIPS_INTERPRETATION_scRGB:
    case VIPS_INTERPRETATION_HSV:
        if (vips_colourspace(in, converted.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            return failed();
        }
        break;
    default: {
        GObjectRef<VipsImage> cast;
        const VipsInterpretation type = in->Bands >= 3 && !isCmyk(in) ? VIPS_INTERPRETATION_sRGB
                                        : isCmyk(in)                  ? VIPS_INTERPRETATION_CMYK
                                                                      : VIPS_INTERPRETATION_B_W;
        if (vips_cast(in, cast.out(), VIPS_FORMAT_UCHAR, "shift", TRUE, nullptr) != 0 ||
            vips_copy(cast.get(), converted.out(), "interpretation", type, nullptr) != 0) {
            return failed();
        }
        break;
    }
    }
    image = std::move(converted);
    return Ok;
}

// The stored picture turned as orientation (2 to 8) says it displays. A mirror alone reads
// each row once; any other turn reads rows out of their stored order, which the decoders do
// not give, so the picture is rendered into memory first.
Status turnUpright(GObjectRef<VipsImage>& image, int orientation) {
    GObjectRef<VipsImage> tagged;
    if (orientation == 2) {
        tagged = image;
    } else {
        tagged = GObjectRef<VipsImage>(vips_image_copy_memory(image.get()));
        if (!tagged) {
            return failed();
        }
    }
    GObjectRef<VipsImage> turned;
    if (vips_copy(tagged.get(), turned.out(), nullptr) != 0) {
        return failed();
    }
    vips_image_set_int(turned.get(), VIPS_META_ORIENTATION, orientation);
    if (vips_autorot(turned.get(), image.out(), nullptr) != 0) {
        return failed();
    }
    return Ok;
}

} // namespace

// Decoding is most of the work of a JPEG copy, and a reduced scale decodes fewer samples;
// the decoder's reduction is softer than Lanczos, so it stops at one and a half times the
// copy's size.
int shrinkOnLoad(const ImageSource& source, int width, int height) {
    constexpr double kLanczosShrink = 1.5;
    const double shrink = std::min(static_cast<double>(source.width()) / width,
                                   static_cast<double>(source.height()) / height);
    for (const int factor : {8, 4, 2}) {
        if (shrink >= factor * kLanczosShrink) {
            return factor;
        }
    }
    return 1;
}

bool fitsSideBound(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= VIPS_MAX_COORD && height <= VIPS_MAX_COORD;
}

bool fitsPixelBound(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();
    return width >= 1 && height >= 1 && width <= VIPS_MAX_COORD && height <= VIPS_MAX_COORD &&
           width * 4 * height <= kMaxBytes;
}

Status reserveWholePicture(const ImageSource& source, std::size_t bytes,
                           MemoryBudget::Reservation& reservation) {
    reservation = MemoryBudget::Reservation();
    MemoryBudget& budget = MemoryBudget::process();
    if (!budget.fits(bytes)) {
        constexpr std::size_t kMiB = std::size_t{1} << 20;
        recordFailureReason("too large: " + std::to_string(source.width()) + "x" +
                            std::to_string(source.height()) + " needs " +
                            std::to_string((bytes + kMiB - 1) / kMiB) + " MiB, the run may use " +
                            std::to_string(budget.memory() / kMiB) + " MiB");
        return OutOfMemory;
    }
    reservation = budget.reserve(bytes);
    return Ok;
}

Status renderScaled(const ImageSource& source, bool colourManaged, int width, int height,
                    int upright, GObjectRef<VipsImage>& result,
                    MemoryBudget::Reservation& reservation, const VipsRect* cut) {
    // Only the cut of a larger scaled picture is computed.
    if (cut != nullptr ? !fitsSideBound(width, height) : !fitsPixelBound(width, height)) {
        return OutOfMemory;
    }
    GObjectRef<VipsImage> image;
    std::size_t wholeImageBytes = 0;
    Status status = source.load(shrinkOnLoad(source, width, height), image, wholeImageBytes);
    if (status == Ok) {
        // The time a file may take grows with the pixels decoded and those of the copy.
        FileTimeLimit::notePixels(static_cast<std::uint64_t>(image.get()->Xsize) *
                                      static_cast<std::uint64_t>(image.get()->Ysize) +
                                  static_cast<std::uint64_t>(width) * height);
        status = reserveWholePicture(source, wholeImageBytes, reservation);
    }
    if (status == Ok && image.get()->Coding != VIPS_CODING_NONE) {
        GObjectRef<VipsImage> decoded;
        if (vips_image_decode(image.get(), decoded.out()) != 0) {
            return failed();
        }
        image = std::move(decoded);
    }
    if (status == Ok) {
        status = resize(image, width, height);
    }
    if (status == Ok && colourManaged) {
        status = toSrgb(image);
    }
    if (status == Ok) {
        status = toEightBit(image);
    }
    if (status == Ok && cut != nullptr) {
        GObjectRef<VipsImage> part;
        if (vips_extract_area(image.get(), part.out(), cut->left, cut->top, cut->width, cut->height,
                              nullptr) != 0) {
            return failed();
        }
        image = std::move(part);
    }
    if (status == Ok && upright > 2) {
        // Nothing is decoded yet: the reservation grows by the turned copy's pixels.
        reservation.resize(reservation.bytes() +
                           static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_IMAGE(image.get())));
    }
    if (status == Ok && upright >= 2) {
        status = turnUpright(image, upright);
    }
    if (status == Ok) {
        result = std::move(image);
    }
    return status;
}

Status renderBlank(int width, int height, GObjectRef<VipsImage>& result) {
    if (!fitsPixelBound(width, height)) {
        return OutOfMemory;
    }
    GObjectRef<VipsImage> black;
    GObjectRef<VipsImage> image;
    if (vips_black(black.out(), width, height, "bands", 4, nullptr) != 0 ||
        vips_copy(black.get(), image.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) !=
            0) {
        return failed();
    }
    result = std::move(image);
    return Ok;
}

} // namespace Gdiplus
