// The table of flat calls the engine's libvips module offers the program, fetched by one
// symbol: the program answers what needs no libvips itself and hands the rest on.
#pragma once

#include "GdiplusFlat.h"

namespace Gdiplus {

struct EngineEntries {
    // Changes whenever the table does, so that a module of another build is refused.
    static constexpr unsigned kVersion = 2;
    static constexpr const char* kSymbol = "tavroEngineEntries";

    unsigned version;
    decltype(&GdiplusStartup) startup;
    decltype(&GdiplusShutdown) shutdown;
    decltype(&GdipCreateBitmapFromFile) createBitmapFromFile;
    decltype(&GdipCreateBitmapFromFileICM) createBitmapFromFileICM;
    decltype(&GdipGetImageWidth) getImageWidth;
    decltype(&GdipGetImageHeight) getImageHeight;
    decltype(&GdipDisposeImage) disposeImage;
    decltype(&GdipCreateFromHWND) createFromHWND;
    decltype(&GdipCreateBitmapFromGraphics) createBitmapFromGraphics;
    decltype(&GdipGetImageGraphicsContext) getImageGraphicsContext;
    decltype(&GdipDrawImageRectI) drawImageRectI;
    decltype(&GdipDeleteGraphics) deleteGraphics;
    decltype(&GdipSaveImageToFile) saveImageToFile;
    decltype(&GdipSaveImageToFolder) saveImageToFolder;
    decltype(&GdipTakeFailureReason) takeFailureReason;
    decltype(&GdipReadAllFormats) readAllFormats;
};

// The module's one exported function.
using EngineEntriesOf = const EngineEntries* (*)();

} // namespace Gdiplus
