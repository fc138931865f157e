// Encodes a bitmap's pixels with one of the built-in encoders and its defaults into a
// complete file that replaces the destination only once written. Carries no metadata of
// the source except its orientation. Throws only std::bad_alloc; every other failure
// comes back as a status.
#pragma once

#include "FolderHandle.h"
#include "GdiplusTypes.h"
#include "ImageEncoderList.h"

#include <string>
#include <vips/vips.h>

namespace Gdiplus {

// orientation is the source's (1 to 8), or 0 for none.
Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const std::string& destination);
// name is one path part of the open folder.
Status saveImage(VipsImage* pixels, int orientation, EncoderFormat format,
                 const FolderHandle& folder, const std::string& name);

} // namespace Gdiplus
