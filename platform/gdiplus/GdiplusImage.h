// An image of the imaging library. Keeps the status of its last failing call (see
// LastStatus), which GetLastStatus hands out and resets.
#pragma once

#include "GdiplusBase.h"
#include "GdiplusLastStatus.h"

namespace Gdiplus {

// Holds a native image handle for derived classes, starting as null, and disposes of it on
// destruction. Size queries and saves pass the handle to the flat calls and route each status
// through lastResult, where a failure stays until it is taken or a later one replaces it.
class Graphics;

class Image : public GdiplusBase {
public:
    virtual ~Image() { GdipDisposeImage(nativeImage); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    UINT GetWidth() {
        // Stays 0 when the call fails without writing a width; GetLastStatus then tells the
        // failure.
        UINT width = 0;
        SetStatus(GdipGetImageWidth(nativeImage, &width));
        return width;
    }

    UINT GetHeight() {
        UINT height = 0;
        SetStatus(GdipGetImageHeight(nativeImage, &height));
        return height;
    }

    Status Save(const WCHAR* filename, const CLSID* clsidEncoder,
                const EncoderParameters* encoderParams = nullptr) {
        return SetStatus(GdipSaveImageToFile(nativeImage, filename, clsidEncoder, encoderParams));
    }

    Status Save(const FolderHandle& folder, const WCHAR* name, const CLSID* clsidEncoder,
                const EncoderParameters* encoderParams = nullptr) {
        // Default marks are an empty tag and an empty record, so this copy carries no source
        // record.
        return Save(folder, name, CopyMarks(), clsidEncoder, encoderParams);
    }

    // The copy and its temporaries carry the marks.
    Status Save(const FolderHandle& folder, const WCHAR* name, const CopyMarks& marks,
                const CLSID* clsidEncoder, const EncoderParameters* encoderParams = nullptr) {
        return SetStatus(
            GdipSaveImageToFolder(nativeImage, &folder, name, &marks, clsidEncoder, encoderParams));
    }

    Status GetLastStatus() const { return lastResult.take(); }

protected:
    Image() = default;

    // An Ok never clears a stored failure: OutOfMemory followed by Ok still leaves OutOfMemory to
    // take.
    Status SetStatus(Status status) const { return lastResult.kept(status); }

    GpImage* nativeImage = nullptr;
    LastStatus lastResult;

    friend class Graphics;
};

} // namespace Gdiplus
