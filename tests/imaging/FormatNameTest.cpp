#include "Exception.h"
#include "GdiplusFlat.h"
#include "ImageTransformer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Korin::Exception;
using Korin::ImageTransformer;

namespace {

struct FormatCase {
    const wchar_t* fileName;
    const wchar_t* formatName; // nullptr: refused
    const char* message;       // the refusal's message
};

const FormatCase kFormatCases[] = {
    {L"a.bmp", L"BMP", nullptr},
    {L"a.BMP", L"BMP", nullptr},
    {L"a.png", L"PNG", nullptr},
    {L"a.Png", L"PNG", nullptr},
    {L"a.gif", L"GIF", nullptr},
    {L"a.GIF", L"GIF", nullptr},
    {L"a.jpg", L"JPEG", nullptr},
    {L"a.JPG", L"JPEG", nullptr},
    {L"a.jpeg", L"JPEG", nullptr},
    {L"a.JpEg", L"JPEG", nullptr},
    {L"a.tif", L"TIFF", nullptr},
    {L"a.Tif", L"TIFF", nullptr},
    {L"a.tiff", L"TIFF", nullptr},
    {L"a.TIFF", L"TIFF", nullptr},
    {L"a.b.png", L"PNG", nullptr},
    {L".png", L"PNG", nullptr},
    {L"photo", nullptr, "Exception: Invalid fileName: photo"},
    {L"photo.", nullptr,
     "Exception: Invalid fileName: photo.. It must end with '.bmp', '.png', '.gif', '.jpg', or "
     "'.tif'"},
    {L"favicon.ico", nullptr,
     "Exception: Invalid fileName: favicon.ico. It must end with '.bmp', '.png', '.gif', "
     "'.jpg', or '.tif'"},
    {L"photo.png.bak", nullptr,
     "Exception: Invalid fileName: photo.png.bak. It must end with '.bmp', '.png', '.gif', "
     "'.jpg', or '.tif'"},
    {L"a.jpe", nullptr,
     "Exception: Invalid fileName: a.jpe. It must end with '.bmp', '.png', '.gif', '.jpg', or "
     "'.tif'"},
};

} // namespace

TEST(FormatName, FollowsTheLastEndingIgnoringCase) {
    const ImageTransformer transformer;
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.fileName);
        if (c.formatName != nullptr) {
            EXPECT_STREQ(transformer.getFormatName(c.fileName), c.formatName);
            continue;
        }
        try {
            transformer.getFormatName(c.fileName);
            ADD_FAILURE() << "accepted";
        } catch (Exception& e) {
            EXPECT_STREQ(e.getMessage(), c.message);
            EXPECT_EQ(e.getErrorNo(), 0);
        }
    }
}

TEST(EncoderTable, OffersTheEncodersInOrder) {
    UINT count = 0;
    UINT size = 0;
    ASSERT_EQ(Gdiplus::GdipGetImageEncodersSize(&count, &size), Gdiplus::Ok);
    ASSERT_EQ(count, 9u);
    std::vector<unsigned char> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    ASSERT_EQ(Gdiplus::GdipGetImageEncoders(count, size, codecs), Gdiplus::Ok);
    const wchar_t* expected[] = {L"BMP",  L"JPEG", L"GIF", L"TIFF", L"PNG",
                                 L"WEBP", L"AVIF", L"JXL", L"HEIF"};
    for (UINT i = 0; i < count; ++i) {
        EXPECT_STREQ(codecs[i].FormatDescription, expected[i]);
        // The texts live in the same buffer, after the records.
        const auto* text = reinterpret_cast<const unsigned char*>(codecs[i].FormatDescription);
        EXPECT_GE(text, buffer.data() + count * sizeof(Gdiplus::ImageCodecInfo));
        EXPECT_LT(text, buffer.data() + size);
    }
}

TEST(EncoderTable, FindsEncodersIgnoringCaseAndLeavesClsidOnAMiss) {
    const ImageTransformer transformer;
    CLSID jpeg{};
    CLSID lowerJpeg{};
    CLSID png{};
    ASSERT_TRUE(transformer.findEncoder(L"JPEG", jpeg));
    ASSERT_TRUE(transformer.findEncoder(L"jpeg", lowerJpeg));
    ASSERT_TRUE(transformer.findEncoder(L"png", png));
    EXPECT_TRUE(jpeg == lowerJpeg);
    EXPECT_FALSE(jpeg == png);

    CLSID untouched = png;
    EXPECT_FALSE(transformer.findEncoder(L"ICO", untouched));
    EXPECT_TRUE(untouched == png);
}

TEST(CopyName, KeepsAnEndingThatNamesTheFormatAndGivesAnyOtherTheFormatsOwn) {
    using Format = Korin::CopyOptions::Format;
    struct NameCase {
        const wchar_t* source;
        Format format;
        const wchar_t* copy;
    };
    const NameCase cases[] = {
        {L"IMG_1.JPG", Format::Webp, L"IMG_1.webp"},
        {L"IMG_1.JPG", Format::Jpeg, L"IMG_1.JPG"},
        {L"a.jpeg", Format::Jpeg, L"a.jpeg"},
        {L"a.png", Format::Jpeg, L"a.jpg"},
        {L"b.TIFF", Format::Tiff, L"b.TIFF"},
        {L"b.tif", Format::Tiff, L"b.tif"},
        {L"b.bmp", Format::Tiff, L"b.tif"},
        {L"c.Gif", Format::Gif, L"c.Gif"},
        {L"c.gif", Format::Png, L"c.png"},
        {L"c.PNG", Format::Avif, L"c.avif"},
        {L"c.png", Format::Jxl, L"c.jxl"},
        {L"d.jpg", Format::Bmp, L"d.bmp"},
        {L"e.f.tiff", Format::Webp, L"e.f.webp"},
        {L".jpg", Format::Png, L".png"},
        {L"IMG_1.JPG", Format::Source, L"IMG_1.JPG"},
    };
    const ImageTransformer transformer;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.source)));
        const std::wstring copy = transformer.copyName(c.source, c.format);
        EXPECT_EQ(copy, c.copy);
        // The copy's ending names the format its encoder writes.
        if (const Korin::CopyOptions::FormatEntry* entry = Korin::CopyOptions::entryOf(c.format)) {
            EXPECT_STREQ(transformer.getCopyFormatName(copy.c_str()), entry->formatName);
            CLSID clsid{};
            EXPECT_TRUE(transformer.findEncoder(entry->formatName, clsid));
        }
    }
}

TEST(CopyName, FormatValuesAreTakenInAnyCaseAndNothingElse) {
    using Format = Korin::CopyOptions::Format;
    const std::pair<const wchar_t*, std::optional<Format>> cases[] = {
        {L"webp", Format::Webp}, {L"WebP", Format::Webp}, {L"JPEG", Format::Jpeg},
        {L"jxl", Format::Jxl},   {L"tiff", Format::Tiff}, {L"jpg", std::nullopt},
        {L"tif", std::nullopt},  {L"", std::nullopt},     {L"webp ", std::nullopt},
        {L"heic", std::nullopt},
    };
    for (const auto& [value, format] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(value)));
        const Korin::CopyOptions::FormatEntry* entry = Korin::CopyOptions::formatOfValue(value);
        EXPECT_EQ(entry != nullptr, format.has_value());
        if (entry != nullptr && format) {
            EXPECT_EQ(entry->format, *format);
        }
    }
}
