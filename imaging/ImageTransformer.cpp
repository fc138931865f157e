/*
 * Maps file names to format names through two tables: formatEndings for images that can be
 * sources, and CopyOptions::kFormats, which getCopyFormatName tries first for copies. The format
 * name found is the key that findEncoder looks up in the encoder table, and copyName uses the same
 * names to decide whether a copy needs a new ending.
 */
#include "ImageTransformer.h"

#include "Exception.h"
#include "RuntimeLibrary.h"

#include <cwchar>

namespace Korin {
namespace {

struct FormatEnding {
    const wchar_t* ending;
    const wchar_t* formatName;
};

// Endings stand without their dot, and several may share one format name.
const FormatEnding formatEndings[] = {
    {L"BMP", L"BMP"},  {L"PNG", L"PNG"},   {L"GIF", L"GIF"},  {L"JPEG", L"JPEG"},
    {L"JPG", L"JPEG"}, {L"TIFF", L"TIFF"}, {L"TIF", L"TIFF"},
};

} // namespace

bool ImageTransformer::findEncoder(const wchar_t* formatName, CLSID& clsid) const {
    return encoders.findEncoder(formatName, clsid);
}

const wchar_t* ImageTransformer::findFormatName(const wchar_t* fileName) const {
    // Only the last dot counts: "a.png.jpg" is JPEG.
    const wchar_t* dot = fileName == nullptr ? nullptr : std::wcsrchr(fileName, L'.');
    if (dot == nullptr) {
        return nullptr;
    }
    for (const FormatEnding& format : formatEndings) {
        if (_wcsicmp(dot + 1, format.ending) == 0) {
            return format.formatName;
        }
    }
    return nullptr;
}

const wchar_t* ImageTransformer::getCopyFormatName(const wchar_t* fileName) const {
    const wchar_t* dot = fileName == nullptr ? nullptr : std::wcsrchr(fileName, L'.');
    if (dot != nullptr) {
        for (const CopyOptions::FormatEntry& format : CopyOptions::kFormats) {
            // The endings in kFormats include the dot, so the comparison starts at dot, not at dot
            // + 1.
            if (_wcsicmp(dot, format.ending) == 0) {
                return format.formatName;
            }
        }
    }
    return getFormatName(fileName);
}

std::wstring ImageTransformer::copyName(const wchar_t* sourceName,
                                        CopyOptions::Format format) const {
    const CopyOptions::FormatEntry* entry = CopyOptions::entryOf(format);
    const wchar_t* sourceFormat = findFormatName(sourceName);
    const wchar_t* dot = std::wcsrchr(sourceName, L'.');
    // Formats are compared, not endings, so "a.JPG" copied as JPEG keeps its name.
    if (entry == nullptr || dot == nullptr ||
        (sourceFormat != nullptr && std::wcscmp(sourceFormat, entry->formatName) == 0)) {
        return sourceName;
    }
    // The range stops before the dot because the new ending brings its own.
    return std::wstring(sourceName, dot) + entry->ending;
}

const wchar_t* ImageTransformer::getFormatName(const wchar_t* fileName) const {
    const wchar_t* formatName = findFormatName(fileName);
    if (formatName != nullptr) {
        return formatName;
    }
    if (std::wcsrchr(fileName, L'.') == nullptr) {
        throw Exception(0, L"Exception: Invalid fileName: %ls", fileName);
    }
    throw Exception(0,
                    L"Exception: Invalid fileName: %ls. It must end with '.bmp', '.png', "
                    L"'.gif', '.jpg', or '.tif'",
                    fileName);
}

} // namespace Korin
