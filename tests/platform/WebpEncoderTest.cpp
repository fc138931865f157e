/*
 * Encodes generated pictures both with the project's WebP encoder and with libvips' own saver,
 * then compares the results. Where the library versions match, the files must be identical;
 * otherwise their decoded pixels must be. In either case our file is also decoded with libwebp and
 * held against the source picture, and its metadata is read back. Further tests cover the pictures
 * the encoder must refuse and a target whose writes fail.
 */
#include "WebpEncoder.h"
#include "DescriptorTarget.h"
#include "ImageSaver.h"
#include "ImagingFixtures.h"
#include "TestImages.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

namespace {

using namespace imaging_test;
using Gdiplus::CodecStatus;
using Gdiplus::WebpEncoder;

// Both encoders get this quality and the same effort; with different settings their files could
// not be expected to match.
constexpr int kQuality = 90;

int encodeWithLibvips(VipsImage* image, VipsTarget* target) {
    return vips_webpsave_target(image, target, "Q", kQuality, "effort", Gdiplus::kWebpEffort,
                                nullptr);
}

// Turns the status into libvips' convention, 0 for success and -1 for failure, so that
// encodeToMemory can take either encoder.
int encodeWithOurs(VipsImage* image, VipsTarget* target) {
    return WebpEncoder::encode(image, target, kQuality, Gdiplus::kWebpEffort) == CodecStatus::Ok
               ? 0
               : -1;
}

// An empty string stands for failure, so callers check for it before comparing. The libvips error
// text is cleared so that it does not linger into later checks.
template <typename Encode> std::string encodeToMemory(VipsImage* image, const Encode& encode) {
    GObjectRef<VipsTarget> target(vips_target_new_to_memory());
    if (encode(image, target.get()) != 0) {
        vips_error_clear();
        return {};
    }
    return writtenTo(target.get());
}

// Whether the running libvips and libwebp are 8.14 and 1.2, whose saver's files ours equal
// byte for byte; with others, says so once.
bool savesTheFilesOf814() {
    // The static's initialiser runs once per process, which is what keeps the message from being
    // repeated for each case.
    static const bool same = [] {
        // The version is packed as major, minor and revision, one byte each: 0x010204 is 1.2.4, so
        // the shift by 16 gives 1 and the masked shift by 8 gives 2.
        const int webp = WebPGetEncoderVersion();
        const bool known = vips_version(0) == 8 && vips_version(1) == 14 && (webp >> 16) == 1 &&
                           ((webp >> 8) & 0xFF) == 2;
        if (!known) {
            std::cout << "libvips " << vips_version_string() << " with libwebp " << (webp >> 16)
                      << "." << ((webp >> 8) & 0xFF)
                      << ": WebP files compared by their pixels and chunks, not byte for byte "
                         "with those of libvips 8.14 and libwebp 1.2\n";
        }
        return known;
    }();
    return same;
}

// A smooth picture, so that lossy coding leaves it close; with alpha, a ramp of it.
GObjectRef<VipsImage> gradient(int width, int height, int bands) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * bands];
            // The divisor is at least 1, so a one-pixel side does not divide by zero. Otherwise
            // the ramp runs from 0 at the first column to 255 at the last.
            pixel[0] = static_cast<unsigned char>(255 * x / std::max(1, width - 1));
            pixel[1] = static_cast<unsigned char>(255 * y / std::max(1, height - 1));
            // The sine keeps this between 28 and 228, within a byte.
            pixel[2] = static_cast<unsigned char>(128 + 100 * std::sin((x + y) / 9.0));
            if (bands == 4) {
                // The largest alpha in the 40 x 33 case is 39 * 5 + 32 = 227, so the ramp does not
                // wrap there.
                pixel[3] = static_cast<unsigned char>(x * 5 + y);
            }
        }
    }
    return imageFromPixels(width, height, bands, pixels);
}

struct Chunks {
    std::string exif;
    std::string xmp;
};

// The EXIF and XMP chunks of a file, read with libwebp's demuxer.
Chunks chunksOf(const std::string& file) {
    Chunks chunks;
    // Only points at the file's bytes; the demuxer reads them in place, so the string has to
    // outlive it.
    const WebPData data = {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        return chunks;
    }
    WebPChunkIterator chunk;
    // Asks for the first such chunk. A missing one returns 0 and leaves the string empty; the
    // iterator is released only after a successful find, once its bytes are copied.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk) != 0) {
        chunks.exif.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // Chunk names are four characters long, so the trailing space belongs to the name.
    if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk) != 0) {
        chunks.xmp.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return chunks;
}

// libwebp's own decoding of the file, as RGBA.
std::vector<unsigned char> decodedRgba(const std::string& file, int& width, int& height) {
    std::uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(file.data()),
                                        file.size(), &width, &height);
    if (rgba == nullptr) {
        return {};
    }
    // Copied into a vector because the buffer is libwebp's and must go back through WebPFree.
    std::vector<unsigned char> pixels(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
    WebPFree(rgba);
    return pixels;
}

// Our file decodes, with libwebp's decoder, to the picture within lossy coding's reach
// (colour within 30 dB, alpha exact, as alpha is coded losslessly), and carries an EXIF
// chunk with the orientation and the XMP it was given.
void expectFaithful(VipsImage* image, const std::string& file, const std::string& xmp) {
    int width = 0;
    int height = 0;
    const std::vector<unsigned char> decoded = decodedRgba(file, width, height);
    // The sizes are asserted before the pixel loop, since it indexes both buffers by the decoded
    // size. A failed assertion leaves only this function, not the test that called it.
    ASSERT_EQ(width, image->Xsize);
    ASSERT_EQ(height, image->Ysize);
    const std::vector<unsigned char> source = pixelsOf(image);
    double squares = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        for (int band = 0; band < 3; ++band) {
            // The decoded side has four bytes per pixel whatever the source has, so the two are
            // indexed with different strides.
            const double error = double(decoded[i * 4 + band]) - source[i * image->Bands + band];
            squares += error * error;
        }
        // A picture without alpha must decode as fully opaque.
        EXPECT_EQ(decoded[i * 4 + 3], image->Bands == 4 ? source[i * 4 + 3] : 255);
    }
    const double mse = squares / (3.0 * width * height);
    // This is the peak signal-to-noise ratio. 30 dB corresponds to a mean squared error of about
    // 65, or roughly 8 levels per sample. The floor of 1e-9 keeps an exact match from dividing by
    // zero and gives about 138 dB instead.
    EXPECT_GT(10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 30.0);
    const Chunks chunks = chunksOf(file);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // it also fails when there is no EXIF chunk.
    EXPECT_EQ(chunks.exif.rfind("Exif", 0), 0u);
    EXPECT_EQ(chunks.xmp, xmp);
}

struct WebpCase {
    const char* what;
    int width;
    int height;
    int bands;
    int orientation; // 0 for none
    bool metadata;   // EXIF and XMP of a photo
};

TEST(WebpEncoder, WritesTheFileLibvipsWritesAndItDecodesFaithfully) {
    const WebpCase kCases[] = {
        {"RGB, one pixel", 1, 1, 3, 0, false},
        {"RGB, odd size, orientation 6", 37, 23, 3, 6, false},
        {"RGBA", 40, 33, 4, 0, false},
        {"RGB, taller than a strip of rows, orientation 8", 90, 150, 3, 8, false},
        {"RGB with EXIF and XMP", 64, 48, 3, 3, true},
        {"RGBA with EXIF and XMP", 21, 13, 4, 0, true},
    };
    for (const WebpCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const GObjectRef<VipsImage> image = gradient(c.width, c.height, c.bands);
        ASSERT_TRUE(image);
        if (c.orientation != 0) {
            vips_image_set_int(image.get(), VIPS_META_ORIENTATION, c.orientation);
        }
        // Without metadata the expected XMP is empty, so expectFaithful then also checks that no
        // XMP content was written.
        const TestMetadata metadata = c.metadata ? photoMetadata(false) : TestMetadata{};
        if (c.metadata) {
            vips_image_set_blob_copy(image.get(), VIPS_META_EXIF_NAME, metadata.exif.data(),
                                     metadata.exif.size());
            vips_image_set_blob_copy(image.get(), VIPS_META_XMP_NAME, metadata.xmp.data(),
                                     metadata.xmp.size());
        }
        ASSERT_TRUE(WebpEncoder::accepts(image.get()));
        const std::string ours = encodeToMemory(image.get(), encodeWithOurs);
        const std::string libvips = encodeToMemory(image.get(), encodeWithLibvips);
        ASSERT_FALSE(ours.empty());
        ASSERT_FALSE(libvips.empty());
        if (savesTheFilesOf814()) {
            // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
            EXPECT_TRUE(ours == libvips);
        } else {
            int width = 0;
            int height = 0;
            int theirWidth = 0;
            int theirHeight = 0;
            EXPECT_EQ(decodedRgba(ours, width, height),
                      decodedRgba(libvips, theirWidth, theirHeight));
        }
        expectFaithful(image.get(), ours, metadata.xmp);
        // Read back through libvips as well, to see that its loader finds the orientation in our
        // file.
        const GObjectRef<VipsImage> read(
            vips_image_new_from_buffer(ours.data(), ours.size(), "", nullptr));
        ASSERT_TRUE(read);
        int orientation = 0;
        EXPECT_EQ(vips_image_get_int(read.get(), VIPS_META_ORIENTATION, &orientation), 0);
        // A picture that had no orientation set reads back as 1, the upright one.
        EXPECT_EQ(orientation, c.orientation == 0 ? 1 : c.orientation);
    }
}

// Each picture has a trait that accepts() must turn down: its colour type, a metadata field, its
// pages, its width or its sample format.
TEST(WebpEncoder, LeavesOtherPicturesToLibvips) {
    struct RefusedCase {
        const char* what;
        int width;
        int height;
        int bands;
        VipsInterpretation type;
        const char* field; // a field set on it, or null
        int pageHeight;    // 0 for none
    };
    const RefusedCase kCases[] = {
        {"grey", 8, 8, 1, VIPS_INTERPRETATION_B_W, nullptr, 0},
        {"grey and alpha", 8, 8, 2, VIPS_INTERPRETATION_B_W, nullptr, 0},
        {"three grey bands", 8, 8, 3, VIPS_INTERPRETATION_B_W, nullptr, 0},
        {"an ICC profile", 8, 8, 3, VIPS_INTERPRETATION_sRGB, VIPS_META_ICC_NAME, 0},
        {"an EXIF field outside a block", 8, 8, 3, VIPS_INTERPRETATION_sRGB, "exif-ifd0-Artist", 0},
        {"frames", 8, 16, 3, VIPS_INTERPRETATION_sRGB, nullptr, 8},
        {"wider than WebP holds", WebpEncoder::kMaxSide + 1, 1, 3, VIPS_INTERPRETATION_sRGB,
         nullptr, 0},
    };
    for (const RefusedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> pixels(
            static_cast<std::size_t>(c.width) * c.height * c.bands, 100);
        const GObjectRef<VipsImage> image =
            imageFromPixels(c.width, c.height, c.bands, pixels, c.type);
        ASSERT_TRUE(image);
        if (c.field != nullptr) {
            // The text is no real profile or tag, so the field's presence has to be enough for a
            // refusal.
            vips_image_set_string(image.get(), c.field, "x");
        }
        if (c.pageHeight != 0) {
            // A page height of 8 in a picture 16 rows high makes it two frames.
            vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, c.pageHeight);
        }
        EXPECT_FALSE(WebpEncoder::accepts(image.get()));
    }
    // Eight by eight sRGB-sized data with three bands; the cast to 16 bits per sample is what is
    // tested here.
    const std::vector<unsigned char> wide(std::size_t{8} * 8 * 3, 100);
    GObjectRef<VipsImage> sixteenBits;
    ASSERT_EQ(vips_cast(imageFromPixels(8, 8, 3, wide).get(), sixteenBits.out(), VIPS_FORMAT_USHORT,
                        nullptr),
              0);
    EXPECT_FALSE(WebpEncoder::accepts(sixteenBits.get()));
}

// A write that fails fails the encoding with the target's errno. (libvips 8.14's saver
// fails too, but leaves objects alive after it, which the leak check would report.)
TEST(WebpEncoder, AFailedWriteFailsTheEncoding) {
    // Opening this device succeeds, but writes to it fail with ENOSPC, as on a full disk.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        // The inner block destroys the target before the descriptor it writes to is closed.
        const GObjectRef<VipsImage> image = gradient(320, 240, 3);
        Gdiplus::DescriptorTarget target(full);
        EXPECT_EQ(encodeWithOurs(image.get(), target.get()), -1);
        EXPECT_EQ(target.writeError(), ENOSPC);
        vips_error_clear();
    }
    ::close(full);
}

} // namespace
