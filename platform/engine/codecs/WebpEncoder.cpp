/*
 * Builds a complete WebP file in memory, then sends it to the target in one write. The pixels are
 * copied into one packed buffer, encoded into a memory writer, and the resulting bitstream is
 * wrapped in a mux with the EXIF and XMP chunks. accepts() has to be asked first: encode() repeats
 * none of its checks on format, bands or size.
 */
#include "WebpEncoder.h"

#include "BlobField.h"
#include "JpegEncoder.h"
#include "RowsOnThisThread.h"

#include <cstddef>
#include <memory>
#include <vector>
#include <webp/encode.h>
#include <webp/mux.h>

namespace Gdiplus {
namespace {

// Frees the buffers the picture owns, not the struct, which is a local of encodePixels().
struct PictureDeleter {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
struct WriterDeleter {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};

// The bitstream for the samples, in writer.
bool encodePixels(VipsImage* image, const std::vector<unsigned char>& samples, int quality,
                  int effort, WebPMemoryWriter& writer) {
    WebPConfig config;
    // The preset fills in every field, so it has to come before the settings below, which override
    // some of them.
    if (WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality)) == 0) {
        return false;
    }
    config.lossless = 0;
    config.alpha_quality = 100;
    config.method = effort;
    // Catches a quality or effort outside libwebp's ranges, such as a method above 6, before any
    // pixel is imported.
    if (WebPValidateConfig(&config) == 0) {
        return false;
    }
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) {
        return false;
    }
    const std::unique_ptr<WebPPicture, PictureDeleter> owned(&picture);
    picture.writer = WebPMemoryWrite;
    // WebPMemoryWrite finds its buffer through custom_ptr, so the bitstream is appended to the
    // caller's writer and outlives the picture.
    picture.custom_ptr = &writer;
    picture.use_argb = 0;
    picture.width = image->Xsize;
    picture.height = image->Ysize;
    // Rows are packed without padding, as encode() laid them out; at the widest, 16383 * 4 = 65532
    // bytes.
    const int stride = image->Xsize * image->Bands;
    const int imported = image->Bands == 4 ? WebPPictureImportRGBA(&picture, samples.data(), stride)
                                           : WebPPictureImportRGB(&picture, samples.data(), stride);
    return imported != 0 && WebPEncode(&config, &picture) != 0;
}

// The file: the bitstream with the EXIF and XMP chunks, assembled as libvips' saver does.
bool assemble(VipsImage* image, const WebPMemoryWriter& writer, WebPData& file) {
    const WebPData bitstream = {writer.mem, writer.size};
    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&bitstream, 1));
    if (!mux) {
        return false;
    }
    JpegEncoder::Picture picture = JpegEncoder::describe(image);
    picture.exif = blobField(image, VIPS_META_EXIF_NAME);
    const std::vector<unsigned char> exif = JpegEncoder::exifBlock(picture);
    const std::string_view xmp = blobField(image, VIPS_META_XMP_NAME);
    const WebPData exifChunk = {exif.data(), exif.size()};
    const WebPData xmpChunk = {reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
    // The 1 makes the mux copy each chunk. Empty XMP adds no chunk, while the EXIF chunk is set
    // every time.
    return WebPMuxSetChunk(mux.get(), "EXIF", &exifChunk, 1) == WEBP_MUX_OK &&
           (xmp.empty() || WebPMuxSetChunk(mux.get(), "XMP ", &xmpChunk, 1) == WEBP_MUX_OK) &&
           WebPMuxAssemble(mux.get(), &file) == WEBP_MUX_OK;
}

} // namespace

bool WebpEncoder::accepts(VipsImage* image) {
    if (image->Coding != VIPS_CODING_NONE || image->BandFmt != VIPS_FORMAT_UCHAR ||
        (image->Bands != 3 && image->Bands != 4) || image->Type != VIPS_INTERPRETATION_sRGB ||
        image->Xsize > kMaxSide || image->Ysize > kMaxSide ||
        vips_image_get_page_height(image) != image->Ysize || JpegEncoder::hasMarkerFields(image)) {
        return false;
    }
    // The EXIF block's own bounds on the size and the resolution.
    JpegEncoder::Picture picture = JpegEncoder::describe(image);
    // Alpha plays no part in these bounds, so a four-band picture is presented as three bands.
    picture.bands = 3;
    return JpegEncoder::accepts(picture);
}

CodecStatus WebpEncoder::encode(VipsImage* image, VipsTarget* target, int quality, int effort) {
    const std::size_t rowBytes = static_cast<std::size_t>(image->Xsize) * image->Bands;
    std::vector<unsigned char> samples(rowBytes * static_cast<std::size_t>(image->Ysize));
    if (!copyRowsOnThisThread(image, samples.data(), rowBytes)) {
        return CodecStatus::Damaged;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    const std::unique_ptr<WebPMemoryWriter, WriterDeleter> ownedWriter(&writer);
    WebPData file;
    // Starts file out empty, so that clearing it is valid even when encoding fails before
    // assemble() runs.
    WebPDataInit(&file);
    if (!encodePixels(image, samples, quality, effort, writer) || !assemble(image, writer, file)) {
        WebPDataClear(&file);
        return CodecStatus::CannotWrite;
    }
    const int written = vips_target_write(target, file.bytes, file.size);
    WebPDataClear(&file);
    // The target is ended only after a successful write, and a failure of either gives
    // CannotWrite.
    return written == 0 && vips_target_end(target) == 0 ? CodecStatus::Ok
                                                        : CodecStatus::CannotWrite;
}

} // namespace Gdiplus
