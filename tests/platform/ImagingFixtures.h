// Helpers for the imaging stand-in's tests: loading and scaling through the wrapper
// classes as the resizer does, making small fixtures with libvips, and decoding written
// copies back into pixels.
#pragma once

#include "GObjectRef.h"
#include "GdiplusBitmap.h"
#include "GdiplusGraphics.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <vips/vips.h>

namespace imaging_test {

namespace fs = std::filesystem;
using Gdiplus::GObjectRef;

std::wstring wide(const fs::path& path);

std::unique_ptr<Gdiplus::Bitmap> load(const fs::path& path, bool colourManaged);

// The encoder whose description is format ("BMP", "JPEG", "GIF", "TIFF", "PNG").
CLSID encoderFor(const std::wstring& format);

// Draws the whole image into a new width x height bitmap and saves it with the encoder
// of format: the bitmap's status when it cannot be made, else the save's.
Gdiplus::Status drawAndSave(Gdiplus::Image& image, int width, int height,
                            const fs::path& destination, const std::wstring& format);

// Writes an image with libvips in the format its ending names (options as in
// vips_image_write_to_buffer, e.g. ".jpg[Q=95]").
void writeImage(VipsImage* image, const fs::path& path, const std::string& format);

// An 8-bit image of width x height whose pixels are given band by band, row by row.
GObjectRef<VipsImage> imageFromPixels(int width, int height, int bands,
                                      const std::vector<unsigned char>& pixels,
                                      VipsInterpretation type = VIPS_INTERPRETATION_sRGB);

// An 8-bit RGB image of width x height whose three bands carry the same Gaussian noise
// around mid-grey: no two neighbours alike, so every encoding and scaling shows.
GObjectRef<VipsImage> greyNoise(int width, int height, double sigma);

// A row of a table of the pictures an encoder takes: a blank picture of that kind, and
// whether the encoder takes it.
struct AcceptCase {
    const char* what;
    int width;
    int height;
    int bands;
    VipsBandFormat format;
    VipsInterpretation type;
    bool accepted;
};

// Expects accepts to answer each row's accepted for a blank picture of its kind.
void expectAccepts(const std::vector<AcceptCase>& cases, bool (*accepts)(const VipsImage*));

// Expects a and b to agree in size, bands, band format, interpretation and resolution.
void expectSameLayout(const VipsImage* a, const VipsImage* b);

// The file decoded completely into memory; null when it does not decode.
GObjectRef<VipsImage> decode(const fs::path& path);
std::vector<double> pixelAt(VipsImage* image, int x, int y);
// Every pixel of image, band by band, row by row; empty when it does not decode.
std::vector<unsigned char> pixelsOf(VipsImage* image);

// Whether the running libvips is 8.14, whose results some tests compare byte for byte; with
// another, prints "libvips <version>: " and instead, what such a test checks in their place.
bool libvipsIs814OrSay(const char* instead);

// What was written to a target made by vips_target_new_to_memory.
std::string writtenTo(VipsTarget* memoryTarget);

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder);

} // namespace imaging_test
