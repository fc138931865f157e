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

    // "BMP", "PNG", "GIF", "JPEG" or "TIFF" by the text after the last dot, ignoring case.
    const wchar_t* getFormatName(const wchar_t* fileName) const;
    const wchar_t* findFormatName(const wchar_t* fileName) const;

private:
    ImageEncoders encoders;
};

} // namespace Korin
