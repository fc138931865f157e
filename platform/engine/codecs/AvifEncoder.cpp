#include "AvifEncoder.h"

#include "FailureReason.h"

#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <new>
#include <string>

namespace Gdiplus {
namespace {

constexpr const char* kEncoderName = "aom";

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
    const int found = heif_context_get_encoder_descriptors(nullptr, heif_compression_AV1,
                                                           kEncoderName, &descriptor, 1);
    return found == 1 ? descriptor : nullptr;
}

int failed(const char* step, const heif_error& error) {
    std::string reason = std::string("the AVIF encoder failed to ") + step;
    if (error.message != nullptr && *error.message != '\0') {
        reason += std::string(": ") + error.message;
    }
    recordFailureReason(reason);
    vips_error("AvifEncoder", "%s", reason.c_str());
    return -1;
}

bool succeeded(const heif_error& error) {
    return error.code == heif_error_Ok;
}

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

int AvifEncoder::encode(VipsImage* image, VipsTarget* target, int quality) {
    const heif_encoder_descriptor* descriptor = encoderDescriptor();
    if (descriptor == nullptr || image->BandFmt != VIPS_FORMAT_UCHAR ||
        (image->Bands != 3 && image->Bands != 4)) {
        recordFailureReason(descriptor == nullptr
                                ? missingReason()
                                : "the AVIF encoder takes 8-bit RGB or RGBA only");
        vips_error("AvifEncoder", "cannot encode this picture");
        return -1;
    }
    // The rows are computed on this thread, as libvips' own savers would on one thread.
    std::size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(vips_image_write_to_memory(image, &size),
                                                    &g_free);
    if (pixels == nullptr) {
        return -1;
    }
    const int width = image->Xsize;
    const int height = image->Ysize;
    const bool alpha = image->Bands == 4;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * image->Bands;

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
    if (!succeeded(error) ||
        !succeeded(error = heif_image_add_plane(picture.get(), heif_channel_interleaved, width,
                                                height, 8))) {
        return failed("hold the picture", error);
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    const auto* rows = static_cast<const unsigned char*>(pixels.get());
    for (int y = 0; y < height; ++y) {
        std::memcpy(plane + static_cast<std::size_t>(y) * stride, rows + y * rowBytes, rowBytes);
    }
    pixels.reset();

    std::unique_ptr<heif_encoding_options, OptionsRelease> options(heif_encoding_options_alloc());
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), picture.get(), encoder.get(), options.get(),
                                      &rawHandle);
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    if (!succeeded(error)) {
        return failed("encode the picture", error);
    }
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToTarget;
    if (!succeeded(error = heif_context_write(context.get(), &writer, target))) {
        vips_error("AvifEncoder", "the file could not be written");
        return -1;
    }
    return vips_target_end(target);
}

} // namespace Gdiplus
