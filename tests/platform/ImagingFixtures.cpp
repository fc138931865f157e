/*
 * Makes small pictures with libvips, passes them through the Gdiplus wrapper classes, and turns
 * the results back into bytes, pixels or names that a test can compare. The helpers that make or
 * write fixtures throw std::runtime_error when libvips fails, since no test can go on without its
 * picture. decode and pixelsOf answer with an empty result instead, because a file that does not
 * decode is an outcome tests ask about. Both clear libvips' error text, which is global and would
 * otherwise turn up in a later message.
 */
#include "ImagingFixtures.h"

#include "TemporaryTree.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <stdexcept>

namespace imaging_test {
namespace {

// A black width x height image of that many bands, band format and interpretation.
GObjectRef<VipsImage> blankImage(int width, int height, int bands, VipsBandFormat format,
                                 VipsInterpretation type) {
    // vips_black makes 8-bit samples, so the cast supplies the band format; the final copy only
    // relabels the interpretation and converts no pixel.
    GObjectRef<VipsImage> black;
    GObjectRef<VipsImage> cast;
    GObjectRef<VipsImage> image;
    if (vips_black(black.out(), width, height, "bands", bands, nullptr) != 0 ||
        vips_cast(black.get(), cast.out(), format, nullptr) != 0 ||
        vips_copy(cast.get(), image.out(), "interpretation", type, nullptr) != 0) {
        throw std::runtime_error("cannot make a fixture image");
    }
    return image;
}

} // namespace

std::wstring wide(const fs::path& path) {
    return TextCodec::decodeUtf8(path.string());
}

// The caller owns the bitmap. A failed load shows in GetLastStatus, not as a null pointer.
std::unique_ptr<Gdiplus::Bitmap> load(const fs::path& path, bool colourManaged) {
    return std::unique_ptr<Gdiplus::Bitmap>(
        Gdiplus::Bitmap::FromFile(wide(path).c_str(), colourManaged ? TRUE : FALSE));
}

CLSID encoderFor(const std::wstring& format) {
    UINT count = 0;
    UINT size = 0;
    Gdiplus::GdipGetImageEncodersSize(&count, &size);
    // size counts bytes, and the division rounds down, so one record is added: were a record 100
    // bytes, a size of 250 would give 3 records, or 300 bytes.
    std::vector<Gdiplus::ImageCodecInfo> records(size / sizeof(Gdiplus::ImageCodecInfo) + 1);
    Gdiplus::GdipGetImageEncoders(count, size, records.data());
    for (UINT i = 0; i < count; ++i) {
        if (records[i].FormatDescription == format) {
            return records[i].Clsid;
        }
    }
    throw std::runtime_error("no such encoder");
}

Gdiplus::Status drawAndSave(Gdiplus::Image& image, int width, int height,
                            const fs::path& destination, const std::wstring& format) {
    Gdiplus::Graphics screen(HWND{nullptr});
    Gdiplus::Bitmap scaled(width, height, &screen);
    {
        // The inner block ends the life of surface before the bitmap's status is read and the
        // bitmap saved.
        Gdiplus::Graphics surface(&scaled);
        surface.DrawImage(&image, 0, 0, width, height);
    }
    const Gdiplus::Status status = scaled.GetLastStatus();
    if (status != Gdiplus::Ok) {
        return status;
    }
    const CLSID clsid = encoderFor(format);
    return scaled.Save(wide(destination).c_str(), &clsid, nullptr);
}

void writeImage(VipsImage* image, const fs::path& path, const std::string& format) {
    void* buffer = nullptr;
    size_t length = 0;
    // Encoding comes first, so a failure throws before a folder or file is made.
    if (vips_image_write_to_buffer(image, format.c_str(), &buffer, &length, nullptr) != 0) {
        vips_error_clear();
        throw std::runtime_error("cannot encode a fixture as " + format);
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
    g_free(buffer);
}

GObjectRef<VipsImage> imageFromPixels(int width, int height, int bands,
                                      const std::vector<unsigned char>& pixels,
                                      VipsInterpretation type) {
    // The samples are copied, so pixels may go away before the image does. It must hold width *
    // height * bands bytes, 48 for 4 x 4 in three bands.
    GObjectRef<VipsImage> memory(vips_image_new_from_memory_copy(
        pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR));
    GObjectRef<VipsImage> typed;
    if (!memory || vips_copy(memory.get(), typed.out(), "interpretation", type, nullptr) != 0) {
        throw std::runtime_error("cannot make a fixture image");
    }
    return typed;
}

GObjectRef<VipsImage> greyNoise(int width, int height, double sigma) {
    GObjectRef<VipsImage> noise;
    GObjectRef<VipsImage> bands;
    GObjectRef<VipsImage> noisy;
    if (vips_gaussnoise(noise.out(), width, height, "sigma", sigma, nullptr) != 0) {
        throw std::runtime_error("cannot make a fixture image");
    }
    // The same one-band image three times gives equal red, green and blue. The noise is floating
    // point, and the cast clips it to 0 to 255: 270 becomes 255, -14 becomes 0.
    VipsImage* three[] = {noise.get(), noise.get(), noise.get()};
    if (vips_bandjoin(three, bands.out(), 3, nullptr) != 0 ||
        vips_cast_uchar(bands.get(), noisy.out(), nullptr) != 0) {
        throw std::runtime_error("cannot make a fixture image");
    }
    return noisy;
}

void expectAccepts(const std::vector<AcceptCase>& cases, bool (*accepts)(const VipsImage*)) {
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.what);
        const GObjectRef<VipsImage> image =
            blankImage(c.width, c.height, c.bands, c.format, c.type);
        EXPECT_EQ(accepts(image.get()), c.accepted);
    }
}

void expectSameLayout(const VipsImage* a, const VipsImage* b) {
    EXPECT_EQ(a->Xsize, b->Xsize);
    EXPECT_EQ(a->Ysize, b->Ysize);
    EXPECT_EQ(a->Bands, b->Bands);
    EXPECT_EQ(a->BandFmt, b->BandFmt);
    EXPECT_EQ(a->Type, b->Type);
    EXPECT_EQ(a->Xres, b->Xres);
    EXPECT_EQ(a->Yres, b->Yres);
}

GObjectRef<VipsImage> decode(const fs::path& path) {
    const std::string bytes = readFile(path);
    // Opening reads little more than the header and borrows bytes, which must therefore outlive
    // lazy. vips_image_copy_memory forces every pixel through the decoder, so damage further on
    // shows here, and its result no longer needs bytes.
    GObjectRef<VipsImage> lazy(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    GObjectRef<VipsImage> decoded;
    if (lazy) {
        decoded = GObjectRef<VipsImage>(vips_image_copy_memory(lazy.get()));
    }
    vips_error_clear();
    return decoded;
}

std::string writtenTo(VipsTarget* memoryTarget) {
    VipsBlob* blob = nullptr;
    // g_object_get hands out a reference of its own, given back below once the string has copied
    // the data.
    g_object_get(memoryTarget, "blob", &blob, nullptr);
    std::size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string file(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return file;
}

std::vector<unsigned char> pixelsOf(VipsImage* image) {
    std::size_t length = 0;
    void* memory = vips_image_write_to_memory(image, &length);
    if (memory == nullptr) {
        vips_error_clear();
        return {};
    }
    // length is in bytes, so one element is one sample only for 8-bit images.
    std::vector<unsigned char> pixels(static_cast<unsigned char*>(memory),
                                      static_cast<unsigned char*>(memory) + length);
    g_free(memory);
    return pixels;
}

bool libvipsIs814OrSay(const char* instead) {
    // The micro version is not looked at: 8.14.5 counts, 8.15.0 does not.
    const bool is814 = vips_version(0) == 8 && vips_version(1) == 14;
    if (!is814) {
        std::cout << "libvips " << vips_version_string() << ": " << instead << "\n";
    }
    return is814;
}

std::vector<double> pixelAt(VipsImage* image, int x, int y) {
    double* values = nullptr;
    int count = 0;
    // Gives one value per band; a point outside the image fails and throws.
    if (vips_getpoint(image, &values, &count, x, y, nullptr) != 0) {
        vips_error_clear();
        throw std::runtime_error("cannot read a pixel");
    }
    std::vector<double> pixel(values, values + count);
    g_free(values);
    return pixel;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so sorting lets tests compare whole lists.
    // Subfolders are named but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace imaging_test
