// Builds the libvips pipelines that give a bitmap its pixels: a source scaled to an exact
// size (shrink-on-load, then Lanczos), colour-managed to sRGB on request, 8 bits a sample,
// turned upright on request.
// Nothing is decoded until the result is saved. Throws nothing.
#pragma once

#include "GObjectRef.h"
#include "ImageSource.h"
#include "MemoryBudget.h"

#include <cstddef>
#include <cstdint>
#include <vips/vips.h>

namespace Gdiplus {

// Whether a picture of that size may be made: its 32-bit pixels fit in 2^31-1 bytes and
// no side is longer than libvips makes images (it refuses longer ones only after warning
// on standard error). Checked before any libvips call sees the size.
bool fitsPixelBound(std::int64_t width, std::int64_t height);
// Whether no side is longer than libvips makes images: the bound of a picture of which only
// a part fitting fitsPixelBound is ever computed.
bool fitsSideBound(std::int64_t width, std::int64_t height);

// The JPEG decoder's block shrink for a copy at width x height: the largest of 8, 4 and 2
// that leaves at least one and a half times the target, so a copy at a third of the size
// or less is decoded at reduced scale (the decoder's scaled transform averages each block)
// and Lanczos makes the last reduction of 1.5 or more; 1 above that. The other formats'
// decoders ignore it.
int shrinkOnLoad(const ImageSource& source, int width, int height);

// Waits for the bytes a whole-picture decode of source holds at once and puts them in
// reservation; OutOfMemory, with the reason recorded and nothing held, when they exceed
// the memory the run may use at all, which no wait can give.
Status reserveWholePicture(const ImageSource& source, std::size_t bytes,
                           MemoryBudget::Reservation& reservation);

// width x height are the sides of the stored picture. upright: the orientation (2 to 8)
// by which the scaled picture is then turned to display as the source does, or 0 to keep
// it as stored. reservation receives the share of the run's memory budget that the
// decoder needs for the whole picture (and a turned copy, for the pixels it holds),
// waited for before anything is decoded; the caller holds it until the result is gone,
// and holds no other. cut, when given, is the part of the scaled picture (in the stored
// frame) that the result keeps, taken before the turn.
Status renderScaled(const ImageSource& source, bool colourManaged, int width, int height,
                    int upright, GObjectRef<VipsImage>& result,
                    MemoryBudget::Reservation& reservation, const VipsRect* cut = nullptr);

// A new bitmap that nothing was drawn on: transparent black.
Status renderBlank(int width, int height, GObjectRef<VipsImage>& result);

} // namespace Gdiplus
