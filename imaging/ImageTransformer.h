// Base of the resizer object: owns the encoder table and maps file names to the format
// names of its encoders. getFormatName throws Exception for a name of no known ending;
// findFormatName answers null for it.
#pragma once

#include "ImageEncoders.h"
#include "Object.h"

namespace Korin {

class ImageTransformer : public Object {
public:
    ImageTransformer() = default;
    ~ImageTransformer() override = default;

    bool findEncoder(const wchar_t* formatName, CLSID& clsid) const;

    // Whether the endings .webp, .avif, .heic, .heif and .jxl are images too, and the
    // imaging library reads their formats, for the whole process (--all-formats).
    void setAllFormats(bool all);
    bool allFormats() const { return readsAllFormats; }

    // "BMP", "PNG", "GIF", "JPEG" or "TIFF" by the text after the last dot, ignoring case;
    // with every format also "WEBP", "AVIF", "HEIF" (.heic, .heif) or "JXL".
    const wchar_t* getFormatName(const wchar_t* fileName) const;
    const wchar_t* findFormatName(const wchar_t* fileName) const;

private:
    ImageEncoders encoders;
    bool readsAllFormats = false;
};

} // namespace Korin
