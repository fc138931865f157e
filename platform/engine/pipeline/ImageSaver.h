// Encodes a bitmap's pixels with one of the built-in encoders and its defaults into a
// complete file that replaces the destination only once written. Carries no metadata of
// the source except its orientation and, where asked, what CopyMetadata keeps of it. Throws
// only std::bad_alloc; every other failure comes back as a status.
#pragma once

#include "CopyMarks.h"
#include "CopyMetadata.h"
#include "FolderHandle.h"
#include "GObjectRef.h"
#include "GdiplusTypes.h"
#include "ImageEncoderList.h"
#include "JpegCopy.h"

#include <string>
#include <vips/vips.h>

namespace Gdiplus {

// The pixels as the encoder of format receives them: no metadata but the orientation and
// the fields of kept (where not null) that format carries, flattened onto white for JPEG
// and BMP, three bands for BMP; for the built-in PNG encoder with nothing kept, the pixels
// themselves.
Status prepareForEncoder(VipsImage* pixels, int orientation, EncoderFormat format,
                         GObjectRef<VipsImage>& image, const CopyMetadata* kept = nullptr);

// orientation is the source's (1 to 8), or 0 for none. quality is a JPEG copy's (1 to
// 100); the other formats ignore it. kept is the source's metadata the copy keeps, or null.
Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const std::string& destination, int quality = JpegEncoder::kDefaultQuality,
                 const CopyMetadata* kept = nullptr);
// name is one path part of the open folder; the copy carries the marks.
Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const FolderHandle& folder, const std::string& name, const CopyMarks& marks,
                 int quality = JpegEncoder::kDefaultQuality, const CopyMetadata* kept = nullptr);

// A JPEG copy whose rows go straight from the decoder to the encoder: the same file and
// status as saveImage() gives for the pipeline's pixels of it.
Status saveJpegCopy(JpegCopy& copy, const std::string& destination);
Status saveJpegCopy(JpegCopy& copy, const FolderHandle& folder, const std::string& name,
                    const CopyMarks& marks);

} // namespace Gdiplus
