// An image of the imaging library. Keeps the status of its last failing call: the
// constructor stores its create call's status, later calls store theirs only when not Ok,
// and GetLastStatus hands it out and resets it.
#pragma once

#include "GdiplusBase.h"

namespace Gdiplus {

class Graphics;

class Image : public GdiplusBase {
public:
    virtual ~Image() { GdipDisposeImage(nativeImage); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    UINT GetWidth() {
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
        return SetStatus(
            GdipSaveImageToFolder(nativeImage, &folder, name, clsidEncoder, encoderParams));
    }

    Status GetLastStatus() const {
        const Status status = lastResult;
        lastResult = Ok;
        return status;
    }

protected:
    Image() = default;

    Status SetStatus(Status status) const {
        if (status != Ok) {
            lastResult = status;
        }
        return status;
    }

    GpImage* nativeImage = nullptr;
    mutable Status lastResult = Ok;

    friend class Graphics;
};

} // namespace Gdiplus
