// The engine's libvips module: its only exported symbol hands out the table of its flat calls.
#include "EngineEntries.h"

namespace Gdiplus {
namespace {

const EngineEntries entries{
    EngineEntries::kVersion,
    &GdiplusStartup,
    &GdiplusShutdown,
    &GdipCreateBitmapFromFile,
    &GdipCreateBitmapFromFileICM,
    &GdipGetImageWidth,
    &GdipGetImageHeight,
    &GdipDisposeImage,
    &GdipCreateFromHWND,
    &GdipCreateBitmapFromGraphics,
    &GdipGetImageGraphicsContext,
    &GdipDrawImageRectI,
    &GdipDeleteGraphics,
    &GdipSaveImageToFile,
    &GdipSaveImageToFolder,
    &GdipTakeFailureReason,
    &GdipReadAllFormats,
};

} // namespace
} // namespace Gdiplus

extern "C" const Gdiplus::EngineEntries* tavroEngineEntries() {
    return &Gdiplus::entries;
}
