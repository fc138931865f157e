// The table of image encoders that the imaging library offers, read once when the table
// is made and kept whole (the records and the texts they point to) for its life.
#pragma once

#include "Object.h"
#include "WinTypes.h"

#include <memory>

namespace Korin {

class ImageEncoders : public Object {
public:
    ImageEncoders();
    ~ImageEncoders() override;
    ImageEncoders(const ImageEncoders&) = delete;
    ImageEncoders& operator=(const ImageEncoders&) = delete;

    // The first encoder whose format description equals formatName, ignoring case. On a
    // miss clsid is left untouched.
    bool findEncoder(const wchar_t* formatName, CLSID& clsid) const;

private:
    UINT count = 0;
    std::unique_ptr<BYTE[]> codecs;
};

} // namespace Korin
