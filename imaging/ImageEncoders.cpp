/*
 * Copies the imaging library's encoder records into one byte block at construction; lookups by
 * format description then search that block without calling the library again.
 */
#include "ImageEncoders.h"

#include "GdiplusFlat.h"
#include "RuntimeLibrary.h"

#include <new>

namespace Korin {

ImageEncoders::ImageEncoders() {
    UINT size = 0;
    Gdiplus::GdipGetImageEncodersSize(&count, &size);
    // count bounds the loop in findEncoder, so it must be 0 whenever codecs stays null.
    if (count == 0 || size == 0) {
        count = 0;
        return;
    }
    // Raw bytes, because size also covers the texts behind the records.
    codecs.reset(new (std::nothrow) BYTE[size]);
    if (codecs == nullptr) {
        count = 0;
        return;
    }
    Gdiplus::GdipGetImageEncoders(count, size,
                                  reinterpret_cast<Gdiplus::ImageCodecInfo*>(codecs.get()));
}

ImageEncoders::~ImageEncoders() = default;

bool ImageEncoders::findEncoder(const wchar_t* formatName, CLSID& clsid) const {
    const auto* records = reinterpret_cast<const Gdiplus::ImageCodecInfo*>(codecs.get());
    for (UINT i = 0; i < count; ++i) {
        const wchar_t* description = records[i].FormatDescription;
        if (description != nullptr && _wcsicmp(description, formatName) == 0) {
            clsid = records[i].Clsid;
            return true;
        }
    }
    return false;
}

} // namespace Korin
