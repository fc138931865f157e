// The flat imaging interface that the wrapper classes call, over libvips. Every call
// checks its arguments first and reports InvalidParameter for bad ones.
#pragma once

#include "CopyMarks.h"
#include "FolderHandle.h"
#include "GdiplusTypes.h"

#include <cstddef>
#include <string>

namespace Gdiplus {

// Starts libvips once for a command-line tool (no operation cache, one thread per image).
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
// libvips may start only in a process that has run no other thread. The program's engine
// starts it when a call first needs it; a process about to start a thread after which it may
// still need libvips calls GdiplusStartEngine first, or GdiplusStartEngineFor when only the
// header-only open of filename will follow. Later calls do nothing; a failure to start is
// also each later call's failure, with its reason.
Status GdiplusStartEngine();
Status GdiplusStartEngineFor(const WCHAR* filename);

// Whether the file calls below also read WebP, HEIF (AVIF among them) and JPEG XL files,
// for the whole process; by default those are refused as forms it does not read. The
// first file of a format whose loader is a module of libvips loads that module.
Status GdipReadAllFormats(BOOL read);

// Null when the memory cannot be had; never throws.
void* GdipAlloc(std::size_t size);
void GdipFree(void* pointer);

// The decoder is chosen by the file's first bytes, never by its name; only the header is
// read. The ICM variant converts to sRGB when the pixels are drawn and refuses a picture
// whose 32-bit pixels would need more than 2^31-1 bytes (OutOfMemory); it is the picture
// as it displays: for EXIF orientations 5 to 8 its width and height are the stored ones
// swapped, and a copy of it, or of a bitmap it is drawn on, displays as the file does.
Status GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
Status GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap);

Status GdipGetImageWidth(GpImage* image, UINT* width);
Status GdipGetImageHeight(GpImage* image, UINT* height);
Status GdipDisposeImage(GpImage* image);

// A screen surface is only a reference for GdipCreateBitmapFromGraphics.
Status GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics);
// Fails for a side of 0 or less, or when width x 4 x height exceeds 2^31-1 bytes.
Status GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap);
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
// Draws the whole image scaled to exactly width x height at (x, y).
Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                          INT height);
Status GdipDeleteGraphics(GpGraphics* graphics);

// The encoders "BMP", "JPEG", "GIF", "TIFF", "PNG" in that order, in one buffer: the
// records first, then the texts they point to.
Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// Writes a complete file beside the destination and renames it into place; a failure
// leaves no file behind and an existing destination untouched.
// The destination's folder is opened by path, links followed as typed.
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams);
// The same into an open folder; name is one path part, and a link of that name is
// replaced, never followed. The copy and its temporaries carry the marks.
Status GdipSaveImageToFolder(GpImage* image, const FolderHandle* folder, const WCHAR* name,
                             const CopyMarks* marks, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams);

// The reason, in words a user can act on, that the calling thread's last failing call
// gave for its failure ("damaged: ...", "too large: ..."); empty when it gave none. Taking
// it clears it.
std::string GdipTakeFailureReason();

} // namespace Gdiplus
