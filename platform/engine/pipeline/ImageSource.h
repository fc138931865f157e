// An image file opened for decoding: owns the open source (or, for BMP, the file's bytes)
// and the header-only image read from it. Its format comes from the first bytes alone.
// libvips' header may be read only when first needed, through const members, so one
// source is not for use on two threads at once. Throws only std::bad_alloc; every other
// failure comes back as a status.
#pragma once

#include "GObjectRef.h"
#include "GdiplusTypes.h"
#include "ImageFormat.h"
#include "ReadableFile.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {

class ImageSource {
public:
    // What open reads: libvips' header, or only the size where the engine's own header
    // reader vouches for it (libvips' verdict and size), leaving libvips' header until
    // pixels or orientation are asked for.
    enum class HeaderRead { Whole, SizeFirst };

    // Whether open takes WebP, HEIF and JPEG XL files, for the whole process; until then
    // they are refused as forms the engine does not read.
    static void readAddedFormats(bool read);

    // Opens the file and reads its header; pixels are decoded only by load().
    static Status open(const WCHAR* filename, HeaderRead headerRead,
                       std::shared_ptr<const ImageSource>& opened);

    ImageFormat format() const { return fileFormat; }
    int width() const { return imageWidth; }
    int height() const { return imageHeight; }
    // The orientation the file records (1 to 8), or 0 when it records none.
    int orientation() const;

    // A new image of the first frame or page, decoded lazily and strictly (a damaged file
    // fails when its pixels are read). JPEG shrinks by 2, 4 or 8 while decoding, through
    // JpegDecoder; the other formats ignore shrink.
    // wholeImageBytes receives what the decoder will hold at once for the whole picture
    // (a progressive JPEG's coefficients, a PNG that PngDecoder inflates whole or an
    // interlaced one, a GIF's canvas, a WebP, HEIF or JPEG XL picture), 0 for a decoder that reads
    // a strip at a time; a PNG whose whole inflated picture would not fit the memory budget goes to
    // libvips' streaming loader instead, which gives the same pixels; nothing of it is allocated
    // before the pixels are read. The first load of a GIF or TIFF is the header's own image, which
    // decodes once; every later one reads the file again.
    Status load(int shrink, GObjectRef<VipsImage>& image, std::size_t& wholeImageBytes) const;

    // The header-only image, whose fields a copy keeps; null when it cannot be read.
    VipsImage* fields() const { return readHeader() == Ok ? header.get() : nullptr; }
    // The open file, for a decoder that reads it itself.
    VipsSource* input() const { return source.get(); }

    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

private:
    explicit ImageSource(ImageFormat format) : fileFormat(format) {}

    // libvips' header image, read from the open file unless it is read already.
    Status readHeader() const;

    ImageFormat fileFormat;
    int imageWidth = 0;
    int imageHeight = 0;
    // Open until libvips' header is read; libvips keeps its own duplicate.
    mutable std::unique_ptr<ReadableFile> file;
    mutable GObjectRef<VipsSource> source;
    mutable std::shared_ptr<std::vector<unsigned char>> bytes;
    mutable GObjectRef<VipsImage> header;
    mutable std::atomic<bool> headerLoaded{false};
};

} // namespace Gdiplus
