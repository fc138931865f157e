// What the options that change a copy ask for: the resize parameter's W,H as a box to fit
// in or to fill, never larger than the source, the quality of lossy copies and the format
// every copy is written in. The default asks for nothing: copies are made as the resize
// parameter alone says, each in its source's format.
#pragma once

#include <string>
#include <string_view>

namespace Korin {

struct CopyOptions {
    enum class Box : char {
        None, // W,H are the copy's sides
        Fit,  // the largest size within W x H with the source's aspect ratio
        Fill, // covers W x H with the source's aspect ratio, cropped to W x H about the centre
    };
    static constexpr int kDefaultQuality = 90;

    enum class Format : char { Source, Jpeg, Png, Webp, Avif, Jxl, Gif, Tiff, Bmp };
    struct FormatEntry {
        Format format;
        const wchar_t* value;      // as --format takes it
        const wchar_t* formatName; // the encoder's, as ImageTransformer names endings
        const wchar_t* ending;     // of a copy renamed to this format
    };
    static constexpr FormatEntry kFormats[] = {
        {Format::Jpeg, L"jpeg", L"JPEG", L".jpg"},  {Format::Png, L"png", L"PNG", L".png"},
        {Format::Webp, L"webp", L"WEBP", L".webp"}, {Format::Avif, L"avif", L"AVIF", L".avif"},
        {Format::Jxl, L"jxl", L"JXL", L".jxl"},     {Format::Gif, L"gif", L"GIF", L".gif"},
        {Format::Tiff, L"tiff", L"TIFF", L".tif"},  {Format::Bmp, L"bmp", L"BMP", L".bmp"},
    };
    // The entry of a --format value, in any ASCII case.
    static const FormatEntry* formatOfValue(std::wstring_view value) {
        for (const FormatEntry& entry : kFormats) {
            const std::wstring_view name = entry.value;
            bool same = name.size() == value.size();
            for (std::size_t i = 0; same && i < name.size(); ++i) {
                const wchar_t c = value[i];
                same = (c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) == name[i];
            }
            if (same) {
                return &entry;
            }
        }
        return nullptr;
    }
    static const FormatEntry* entryOf(Format format) {
        for (const FormatEntry& entry : kFormats) {
            if (entry.format == format) {
                return &entry;
            }
        }
        return nullptr;
    }

    Box box = Box::None;
    // No copy larger than its source on either side.
    bool shrinkOnly = false;
    // JPEG, WebP, AVIF and JPEG XL copies' quality, 1 to 100.
    int quality = kDefaultQuality;
    // Source: each copy in its source's format.
    Format format = Format::Source;

    bool isDefault() const {
        return box == Box::None && !shrinkOnly && quality == kDefaultQuality &&
               format == Format::Source;
    }
    // "fit,shrink-only,quality=82,format=webp": the options a copy's record keeps; empty for
    // the default.
    std::string recordText() const {
        std::string text = box == Box::Fit ? "fit" : box == Box::Fill ? "fill" : "";
        if (shrinkOnly) {
            text.append(text.empty() ? "" : ",").append("shrink-only");
        }
        if (quality != kDefaultQuality) {
            text.append(text.empty() ? "" : ",").append("quality=" + std::to_string(quality));
        }
        if (const FormatEntry* entry = entryOf(format)) {
            const std::wstring_view value = entry->value;
            text.append(text.empty() ? "" : ",").append("format=");
            text.append(value.begin(), value.end());
        }
        return text;
    }

    bool operator==(const CopyOptions&) const = default;
};

} // namespace Korin
