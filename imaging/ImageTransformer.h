// Base of the resizer object: owns the encoder table and maps file names to the format
// names of its encoders, and a source's name to its copy's under --format. getFormatName
// throws Exception for a name of no known ending; findFormatName answers null for it.
#pragma once

#include "CopyOptions.h"
#include "ImageEncoders.h"
#include "Object.h"

#include <string>

namespace Korin {

class ImageTransformer : public Object {
public:
    ImageTransformer() = default;
    ~ImageTransformer() override = default;

    bool findEncoder(const wchar_t* formatName, CLSID& clsid) const;

    // "BMP", "PNG", "GIF", "JPEG" or "TIFF" by the text after the last dot, ignoring case.
    const wchar_t* getFormatName(const wchar_t* fileName) const;
    const wchar_t* findFormatName(const wchar_t* fileName) const;
    // The format name a copy's ending names: a source's ending, or one of the formats
    // that are only written (".webp", ".avif", ".jxl"); getFormatName's Exception for any
    // other.
    const wchar_t* getCopyFormatName(const wchar_t* fileName) const;

    // The name of the copy of the source named sourceName (an image's name, one path
    // part): the source's own where its ending already names format, or where format is
    // Source; otherwise the name with the text after its last dot replaced by format's
    // ending, lower case ("IMG_1.JPG" -> "IMG_1.webp").
    std::wstring copyName(const wchar_t* sourceName, CopyOptions::Format format) const;

private:
    ImageEncoders encoders;
};

} // namespace Korin
