// Builds the libvips pipelines that give a bitmap its pixels: a source scaled to an exact
// size (shrink-on-load, then Lanczos), colour-managed to sRGB on request, 8 bits a sample.
// Nothing is decoded until the result is saved. Throws nothing.
#pragma once

#include "platform/GObjectRef.h"
#include "platform/ImageSource.h"

#include <vips/vips.h>

namespace Gdiplus {

Status renderScaled(const ImageSource& source, bool colourManaged, int width, int height,
                    GObjectRef<VipsImage>& result);

// A new bitmap that nothing was drawn on: transparent black.
Status renderBlank(int width, int height, GObjectRef<VipsImage>& result);

} // namespace Gdiplus
