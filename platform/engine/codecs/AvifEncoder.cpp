/*
 * Encodes a libvips image as AVIF with libheif and writes the result to a libvips target. encode
 * sets up the encoder, fills a libheif picture with the computed rows, compresses it, attaches
 * EXIF and XMP, and only then writes, through the writeToTarget callback. Each libheif object goes
 * into an owning pointer before its error is checked, so an early return releases it. Most libheif
 * failures pass through failed, which records the step and libheif's own message.
 */
#include "AvifEncoder.h"

#include "BlobField.h"
#include "FailureReason.h"
#include "RowsOnThisThread.h"

#include <cstdint>
#include <libheif/heif.h>
#include <memory>
#include <new>
#include <string>

namespace Gdiplus {
namespace {

constexpr const char* kEncoderName = "aom";

// These deleters let std::unique_ptr own libheif's C objects. encode declares the context first,
// so it is released after the encoder, picture and handle.
struct ContextRelease {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct PictureRelease {
    void operator()(heif_image* picture) const { heif_image_release(picture); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct OptionsRelease {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

const heif_encoder_descriptor* encoderDescriptor() {
    const heif_encoder_descriptor* descriptor = nullptr;
    // Asks for one descriptor at most, filtered by format and encoder name, so another AV1 encoder
    // in libheif does not count as a match.
    const int found = heif_context_get_encoder_descriptors(nullptr, heif_compression_AV1,
                                                           kEncoderName, &descriptor, 1);
    return found == 1 ? descriptor : nullptr;
}

// step completes the sentence "the AVIF encoder failed to ...", as in "start" or "encode the
// picture". The reason goes both to the failure record and to libvips' error buffer.
CodecStatus failed(const char* step, const heif_error& error) {
    std::string reason = std::string("the AVIF encoder failed to ") + step;
    if (error.message != nullptr && *error.message != '\0') {
        reason += std::string(": ") + error.message;
    }
    recordFailureReason(reason);
    // The reason is passed as an argument to "%s", so a percent sign in libheif's message is not
    // read as a format.
    vips_error("AvifEncoder", "%s", reason.c_str());
    return CodecStatus::CannotWrite;
}

bool succeeded(const heif_error& error) {
    return error.code == heif_error_Ok;
}

// libheif calls this with finished bytes; userdata is the target that encode gave to
// heif_context_write. The returned error holds only a pointer to its message, so the message must
// be a string that outlives the call, as these literals do.
heif_error writeToTarget(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* target = static_cast<VipsTarget*>(userdata);
    if (vips_target_write(target, data, size) != 0) {
        return heif_error{heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
                          "the file could not be written"};
    }
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

} // namespace

std::string AvifEncoder::missingReason() {
    if (encoderDescriptor() == nullptr) {
        return "this platform cannot write AVIF: libheif has no AV1 encoder (libaom)";
    }
    return {};
}

CodecStatus AvifEncoder::encode(VipsImage* image, VipsTarget* target, int quality) {
    const heif_encoder_descriptor* descriptor = encoderDescriptor();
    // The picture created below is interleaved with 8 bits per channel, so its rows can take only
    // three or four bands of unsigned bytes.
    if (descriptor == nullptr || image->BandFmt != VIPS_FORMAT_UCHAR ||
        (image->Bands != 3 && image->Bands != 4)) {
        recordFailureReason(descriptor == nullptr
                                ? missingReason()
                                : "the AVIF encoder takes 8-bit RGB or RGBA only");
        vips_error("AvifEncoder", "cannot encode this picture");
        return CodecStatus::CannotWrite;
    }
    const int width = image->Xsize;
    const int height = image->Ysize;
    const bool alpha = image->Bands == 4;

    std::unique_ptr<heif_context, ContextRelease> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (context == nullptr) {
        throw std::bad_alloc();
    }
    heif_error error = heif_context_get_encoder(context.get(), descriptor, &rawEncoder);
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
    if (!succeeded(error)) {
        return failed("start", error);
    }
    // The chain stops at the first setting that is refused, and error then holds that refusal for
    // the message.
    if (!succeeded(error = heif_encoder_set_lossy_quality(encoder.get(), quality)) ||
        !succeeded(error = heif_encoder_set_parameter_integer(encoder.get(), "speed", kSpeed)) ||
        !succeeded(error =
                       heif_encoder_set_parameter_integer(encoder.get(), "threads", kThreads)) ||
        !succeeded(error = heif_encoder_set_parameter_string(encoder.get(), "chroma", "420"))) {
        return failed("take its settings", error);
    }

    heif_image* rawPicture = nullptr;
    error = heif_image_create(width, height, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &rawPicture);
    std::unique_ptr<heif_image, PictureRelease> picture(rawPicture);
    // When creation fails, picture is null; the short circuit keeps heif_image_add_plane from
    // being called with it.
    if (!succeeded(error) ||
        !succeeded(error = heif_image_add_plane(picture.get(), heif_channel_interleaved, width,
                                                height, 8))) {
        return failed("hold the picture", error);
    }
    // The rows are computed strip by strip on this thread, straight into the encoder's
    // picture, so the copy's pixels are held once.
    int stride = 0;
    // libheif chooses the stride, which may exceed the pixel bytes: a row of 5 RGB pixels needs 15
    // bytes but may occupy more. Rows must therefore be placed by stride and not by width.
    uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || !copyRowsOnThisThread(image, plane, static_cast<std::size_t>(stride))) {
        return CodecStatus::Damaged;
    }

    std::unique_ptr<heif_encoding_options, OptionsRelease> options(heif_encoding_options_alloc());
    heif_image_handle* rawHandle = nullptr;
    // Must come before the metadata, which is attached to the encoded image through the handle
    // this call returns.
    error = heif_context_encode_image(context.get(), picture.get(), encoder.get(), options.get(),
                                      &rawHandle);
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    if (!succeeded(error)) {
        return failed("encode the picture", error);
    }
    // The EXIF and XMP fields are on the image only where the copy keeps them.
    const std::string_view exif = blobField(image, VIPS_META_EXIF_NAME);
    // An absent field reads as empty and is skipped, so the file gets no empty EXIF item.
    if (!exif.empty() &&
        !succeeded(error = heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(),
                                                          static_cast<int>(exif.size())))) {
        return failed("add the EXIF block", error);
    }
    const std::string_view xmp = blobField(image, VIPS_META_XMP_NAME);
    if (!xmp.empty() &&
        !succeeded(error = heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(),
                                                         static_cast<int>(xmp.size())))) {
        return failed("add the XMP packet", error);
    }
    // Value initialisation clears every field of the writer before the version and the callback
    // are set.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToTarget;
    // The file's bytes reach the target only here, so a failure in an earlier step has written
    // nothing to it.
    if (!succeeded(error = heif_context_write(context.get(), &writer, target))) {
        vips_error("AvifEncoder", "the file could not be written");
        return CodecStatus::CannotWrite;
    }
    // Ending the target flushes what it still buffers, so a write error can first show here and
    // must decide the result.
    return vips_target_end(target) == 0 ? CodecStatus::Ok : CodecStatus::CannotWrite;
}

} // namespace Gdiplus
