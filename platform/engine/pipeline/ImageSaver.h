// Encodes a bitmap's pixels with one of the built-in encoders and its defaults into a
// complete file that replaces the destination only once written. Carries no metadata of
// the source except its orientation. Throws only std::bad_alloc; every other failure
// comes back as a status, and an encoder this platform lacks as FileNotFound with its
// reason recorded, before any file is made.
#pragma once

#include "CopyMarks.h"
#include "FolderHandle.h"
#include "GObjectRef.h"
#include "GdiplusTypes.h"
#include "ImageEncoderList.h"
#include "JpegCopy.h"

#include <string>
#include <vips/vips.h>

namespace Gdiplus {

// Fixed efforts, so that a copy's bytes depend on its pixels and quality only. WebP:
// libwebp's method, 0 (fastest) to 6; JPEG XL: libjxl's effort, 3 (fastest) to 9.
constexpr int kWebpEffort = 4;
constexpr int kJxlEffort = 5;

// Empty when the platform can write format; otherwise why not, in words.
std::string missingEncoderReason(EncoderFormat format);
// Empty when libvips has the saver operation of that name; otherwise the reason a copy in
// the format named fails.
std::string missingSaverReason(const char* saver, const char* formatName);

// The pixels as the encoder of format receives them: no metadata but the orientation,
// flattened onto white for JPEG and BMP, three bands for BMP; for the built-in PNG
// encoder, which writes no metadata, the pixels themselves.
Status prepareForEncoder(VipsImage* pixels, int orientation, EncoderFormat format,
                         GObjectRef<VipsImage>& image);

// orientation is the source's (1 to 8), or 0 for none. quality is a JPEG, WebP, AVIF or
// JPEG XL copy's (1 to 100); the other formats ignore it.
Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const std::string& destination, int quality = JpegEncoder::kDefaultQuality);
// name is one path part of the open folder; the copy carries the marks.
Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const FolderHandle& folder, const std::string& name, const CopyMarks& marks,
                 int quality = JpegEncoder::kDefaultQuality);

// A JPEG copy whose rows go straight from the decoder to the encoder: the same file and
// status as saveImage() gives for the pipeline's pixels of it.
Status saveJpegCopy(JpegCopy& copy, const std::string& destination);
Status saveJpegCopy(JpegCopy& copy, const FolderHandle& folder, const std::string& name,
                    const CopyMarks& marks);

} // namespace Gdiplus
