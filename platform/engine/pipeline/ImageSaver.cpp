#include "ImageSaver.h"

#include "AvifEncoder.h"
#include "BmpEncoder.h"
#include "BmpLayout.h"
#include "DescriptorTarget.h"
#include "FailureReason.h"
#include "GObjectRef.h"
#include "ImagingStatus.h"
#include "JpegEncoder.h"
#include "PngEncoder.h"
#include "ReplacingFile.h"
#include "VipsModules.h"
#include "WebpEncoder.h"

#include <cerrno>
#include <libheif/heif.h>
#include <string>
#include <string_view>

namespace Gdiplus {
namespace {

Status pipelineFailed() {
    return statusFromVipsFailure(VipsFailure::Pipeline);
}

// libvips' own bookkeeping fields, which describe no content of the source.
bool isKept(std::string_view field) {
    return field.rfind("vips-", 0) == 0 || field == "resolution-unit";
}

// Every metadata field goes (EXIF, XMP, IPTC, the ICC profile, comments, palette hints),
// then the source's orientation is set again so JPEG and TIFF copies display as it does.
Status withoutMetadata(VipsImage* pixels, int orientation, GObjectRef<VipsImage>& result) {
    GObjectRef<VipsImage> copy;
    if (vips_copy(pixels, copy.out(), nullptr) != 0) {
        return pipelineFailed();
    }
    gchar** fields = vips_image_get_fields(copy.get());
    for (gchar** field = fields; field != nullptr && *field != nullptr; ++field) {
        if (!isKept(*field)) {
            vips_image_remove(copy.get(), *field);
        }
    }
    g_strfreev(fields);
    if (orientation != 0) {
        vips_image_set_int(copy.get(), VIPS_META_ORIENTATION, orientation);
    }
    result = std::move(copy);
    return Ok;
}

Status flattenOntoWhite(GObjectRef<VipsImage>& image) {
    if (!vips_image_hasalpha(image.get())) {
        return Ok;
    }
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    GObjectRef<VipsImage> flat;
    const int failed = vips_flatten(image.get(), flat.out(), "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) {
        return pipelineFailed();
    }
    image = std::move(flat);
    return Ok;
}

// A classic BMP holds three 8-bit colour samples a pixel.
Status toThreeBands(GObjectRef<VipsImage>& image) {
    VipsImage* in = image.get();
    GObjectRef<VipsImage> rgb;
    if (in->Type == VIPS_INTERPRETATION_CMYK && in->Bands >= 4) {
        if (vips_colourspace(in, rgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            return pipelineFailed();
        }
    } else if (in->Bands < 3) {
        GObjectRef<VipsImage> grey;
        GObjectRef<VipsImage> joined;
        if (vips_extract_band(in, grey.out(), 0, nullptr) != 0) {
            return pipelineFailed();
        }
        VipsImage* bands[] = {grey.get(), grey.get(), grey.get()};
        if (vips_bandjoin(bands, joined.out(), 3, nullptr) != 0 ||
            vips_copy(joined.get(), rgb.out(), "interpretation", VIPS_INTERPRETATION_sRGB,
                      nullptr) != 0) {
            return pipelineFailed();
        }
    } else if (in->Bands > 3) {
        if (vips_extract_band(in, rgb.out(), 0, "n", 3, nullptr) != 0) {
            return pipelineFailed();
        }
    } else {
        return Ok;
    }
    image = std::move(rgb);
    return Ok;
}

// The AVIF encoder takes 8-bit RGB with or without alpha.
Status toRgbKeepingAlpha(GObjectRef<VipsImage>& image) {
    VipsImage* in = image.get();
    GObjectRef<VipsImage> rgb;
    if (in->Type == VIPS_INTERPRETATION_CMYK || in->Bands < 3) {
        if (vips_colourspace(in, rgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            return pipelineFailed();
        }
    } else if (in->Bands > 4) {
        if (vips_extract_band(in, rgb.out(), 0, "n", 4, nullptr) != 0) {
            return pipelineFailed();
        }
    } else {
        g_object_ref(in);
        rgb = GObjectRef<VipsImage>(in);
    }
    if (rgb.get()->BandFmt != VIPS_FORMAT_UCHAR) {
        GObjectRef<VipsImage> narrowed;
        if (vips_cast_uchar(rgb.get(), narrowed.out(), nullptr) != 0) {
            return pipelineFailed();
        }
        rgb = std::move(narrowed);
    }
    image = std::move(rgb);
    return Ok;
}

} // namespace

Status prepareForEncoder(VipsImage* pixels, int orientation, EncoderFormat format,
                         GObjectRef<VipsImage>& image, const CopyMetadata* kept) {
    // The built-in PNG encoder writes no metadata but what is kept, so its pixels need no
    // copy without it.
    if (format == EncoderFormat::Png && kept == nullptr && PngEncoder::accepts(pixels)) {
        g_object_ref(pixels);
        image = GObjectRef<VipsImage>(pixels);
        return Ok;
    }
    Status status = withoutMetadata(pixels, orientation, image);
    if (status == Ok && kept != nullptr) {
        kept->setFields(image.get(), format);
    }
    if (status == Ok && (format == EncoderFormat::Jpeg || format == EncoderFormat::Bmp)) {
        status = flattenOntoWhite(image);
    }
    if (status == Ok && format == EncoderFormat::Bmp) {
        status = toThreeBands(image);
    }
    if (status == Ok && (format == EncoderFormat::Avif || format == EncoderFormat::Heif)) {
        status = toRgbKeepingAlpha(image);
    }
    return status;
}

namespace {

// What a libvips saver's result means for the copy: its error buffer says why it failed.
CodecStatus savedBy(int result) {
    return result == 0 ? CodecStatus::Ok : CodecStatus::Damaged;
}

// The format holds no picture with a side beyond limit.
CodecStatus beyondSideLimit(const VipsImage* image, const char* formatName, int limit) {
    const std::string size = std::to_string(image->Xsize) + "x" + std::to_string(image->Ysize);
    recordFailureReason("too large: " + size + " exceeds the " + formatName + " side limit of " +
                        std::to_string(limit) + " pixels");
    vips_error("ImageSaver", "%s is beyond the %s side limit", size.c_str(), formatName);
    return CodecStatus::TooLarge;
}

// ImageMagick's BMP encoder writes to memory only; the buffer then goes to the target whole.
// A side beyond ImageMagick's policy is refused, as ImageMagick could not read the file back.
CodecStatus encodeBmp(VipsImage* image, VipsTarget* target) {
    if (BmpEncoder::accepts(image)) {
        return BmpEncoder(image).encode(target);
    }
    if (image->Xsize > BmpLayout::kMaxSide || image->Ysize > BmpLayout::kMaxSide) {
        return beyondSideLimit(image, "BMP", BmpLayout::kMaxSide);
    }
    void* buffer = nullptr;
    std::size_t size = 0;
    if (vips_magicksave_buffer(image, &buffer, &size, "format", "bmp3", nullptr) != 0) {
        return CodecStatus::Damaged;
    }
    const int written = vips_target_write(target, buffer, size) == 0 ? vips_target_end(target) : -1;
    g_free(buffer);
    return savedBy(written);
}

// withMetadata: the image's metadata fields are the ones the copy keeps, not the source's.
CodecStatus encodeToTarget(VipsImage* image, EncoderFormat format, int quality, bool withMetadata,
                           VipsTarget* target) {
    switch (format) {
    case EncoderFormat::Jpeg:
        if (JpegEncoder::accepts(image)) {
            return JpegEncoder::encode(image, target, quality);
        }
        // libvips turns chroma subsampling off from quality 90 unless told otherwise.
        return savedBy(vips_jpegsave_target(
            image, target, "Q", quality, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON,
            "optimize_coding",
            JpegEncoder::optimisesCoding(image->Xsize, image->Ysize) ? TRUE : FALSE, nullptr));
    case EncoderFormat::Png:
        if (PngEncoder::accepts(image)) {
            return PngEncoder(image, withMetadata).encode(target);
        }
        return savedBy(vips_pngsave_target(image, target, "compression", 6, "filter",
                                           VIPS_FOREIGN_PNG_FILTER_ALL, nullptr));
    case EncoderFormat::Gif:
        // Effort 4 of 10, below the default of 7, quantises in less time; on photos the
        // dithered palette looks the same.
        return savedBy(
            vips_gifsave_target(image, target, "dither", 1.0, "bitdepth", 8, "effort", 4, nullptr));
    case EncoderFormat::Tiff:
        return savedBy(vips_tiffsave_target(image, target, "compression",
                                            VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr));
    case EncoderFormat::Bmp:
        return encodeBmp(image, target);
    case EncoderFormat::Webp:
        if (image->Xsize > WebpEncoder::kMaxSide || image->Ysize > WebpEncoder::kMaxSide) {
            return beyondSideLimit(image, "WebP", WebpEncoder::kMaxSide);
        }
        if (WebpEncoder::accepts(image)) {
            return WebpEncoder::encode(image, target, quality, kWebpEffort);
        }
        return savedBy(
            vips_webpsave_target(image, target, "Q", quality, "effort", kWebpEffort, nullptr));
    case EncoderFormat::Avif:
        return AvifEncoder::encode(image, target, quality);
    case EncoderFormat::Jxl:
        return savedBy(
            vips_jxlsave_target(image, target, "Q", quality, "effort", kJxlEffort, nullptr));
    case EncoderFormat::Heif:
        return savedBy(vips_heifsave_target(image, target, "Q", quality, "compression",
                                            VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "encoder",
                                            VIPS_FOREIGN_HEIF_ENCODER_X265, "subsample_mode",
                                            VIPS_FOREIGN_SUBSAMPLE_ON, nullptr));
    default:
        return CodecStatus::Declined;
    }
}

// encodeTo writes the whole file to the target it is given and says how that went.
template <typename EncodeTo> Status encode(const EncodeTo& encodeTo, int fd) {
    DescriptorTarget target(fd);
    if (target.get() == nullptr) {
        return statusFromVipsFailure(VipsFailure::Resources);
    }
    if (const CodecStatus encoded = encodeTo(target.get()); encoded != CodecStatus::Ok) {
        if (target.writeError() != 0) {
            vips_error_clear();
            return writeFailed(target.writeError());
        }
        return statusFromCodec(encoded, VipsFailure::Encode);
    }
    return writeFailed(target.writeError());
}

// A folder (or anything a file cannot replace) holding the copy's name refuses the rename.
Status commit(ReplacingFile& file) {
    const int error = file.commit();
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) {
        recordFailureReason("the copy's name is taken: a folder of that name is in the way");
        return statusFromErrno(error);
    }
    return writeFailed(error);
}

template <typename Create, typename EncodeTo>
Status writeThrough(const Create& create, const EncodeTo& encodeTo) {
    ReplacingFile file;
    Status status = writeFailed(create(file));
    if (status == Ok) {
        status = encode(encodeTo, file.descriptor());
    }
    if (status == Ok) {
        status = commit(file);
    }
    return status;
}

// The pixels are prepared before the file is created, so a failed step leaves nothing.
template <typename Create>
Status saveThrough(VipsImage* pixels, int orientation, EncoderFormat format, int quality,
                   const CopyMetadata* kept, const Create& create) {
    const std::string missing = missingEncoderReason(format);
    if (!missing.empty()) {
        recordFailureReason(missing);
        return FileNotFound;
    }
    GObjectRef<VipsImage> image;
    const Status status = prepareForEncoder(pixels, orientation, format, image, kept);
    if (status != Ok) {
        return status;
    }
    return writeThrough(create, [&](VipsTarget* target) {
        return encodeToTarget(image.get(), format, quality, kept != nullptr, target);
    });
}

// The header is read before the file is created, as the pipeline reads it.
template <typename Create> Status saveCopyThrough(JpegCopy& copy, const Create& create) {
    const Status status = copy.open();
    if (status != Ok) {
        return status;
    }
    return writeThrough(create, [&](VipsTarget* target) { return copy.encode(target); });
}

} // namespace

std::string missingSaverReason(const char* saver, const char* formatName) {
    if (vips_type_find("VipsOperation", saver) != 0) {
        return {};
    }
    return std::string("this platform cannot write ") + formatName + ": libvips has no " + saver +
           " saver";
}

std::string missingEncoderReason(EncoderFormat format) {
    switch (format) {
    case EncoderFormat::Webp:
        return missingSaverReason("webpsave_target", "WebP");
    case EncoderFormat::Jxl:
        // The saver lives in a module of libvips, loaded with the first copy that needs it.
        loadVipsModule("jxl");
        return missingSaverReason("jxlsave_target", "JPEG XL");
    case EncoderFormat::Avif:
        return AvifEncoder::missingReason();
    case EncoderFormat::Heif: {
        loadVipsModule("heif");
        const std::string saver = missingSaverReason("heifsave_target", "HEIC");
        const heif_encoder_descriptor* hevc = nullptr;
        if (saver.empty() && heif_context_get_encoder_descriptors(nullptr, heif_compression_HEVC,
                                                                  "x265", &hevc, 1) != 1) {
            return "this platform cannot write HEIC: libheif has no HEVC encoder (x265)";
        }
        return saver;
    }
    default:
        return {};
    }
}

Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const std::string& destination, int quality, const CopyMetadata* kept) {
    return saveThrough(pixels, orientation, format, quality, kept,
                       [&](ReplacingFile& file) { return file.create(destination); });
}

Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const FolderHandle& folder, const std::string& name, const CopyMarks& marks,
                 int quality, const CopyMetadata* kept) {
    return saveThrough(pixels, orientation, format, quality, kept,
                       [&](ReplacingFile& file) { return file.create(folder, name, marks); });
}

Status saveJpegCopy(JpegCopy& copy, const std::string& destination) {
    return saveCopyThrough(copy, [&](ReplacingFile& file) { return file.create(destination); });
}

Status saveJpegCopy(JpegCopy& copy, const FolderHandle& folder, const std::string& name,
                    const CopyMarks& marks) {
    return saveCopyThrough(copy,
                           [&](ReplacingFile& file) { return file.create(folder, name, marks); });
}

} // namespace Gdiplus
