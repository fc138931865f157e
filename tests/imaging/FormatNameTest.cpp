/*
 * Checks which format a file name selects and which encoders the flat Gdiplus calls list. File
 * names go through getFormatName from a table of accepted and refused cases. The encoder list is
 * read in two calls, size first and records second, and findEncoder is then tried with names from
 * that list and one outside it.
 */
#include "Exception.h"
#include "GdiplusFlat.h"
#include "ImageTransformer.h"

#include <gtest/gtest.h>
#include <string>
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
            // Reached only when a name that should be refused came back without a throw; the
            // failure is recorded and the remaining rows still run.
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
    // Stops the test on a mismatch, since count bounds the loop over the eight expected names
    // below.
    ASSERT_EQ(count, 8u);
    // Sized in bytes from the first call, not as count records, because the texts the records
    // point to need room too.
    std::vector<unsigned char> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    ASSERT_EQ(Gdiplus::GdipGetImageEncoders(count, size, codecs), Gdiplus::Ok);
    const wchar_t* expected[] = {L"BMP", L"JPEG", L"GIF",  L"TIFF",
                                 L"PNG", L"WEBP", L"AVIF", L"JXL"};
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

    // Starts from a CLSID that was found, so a miss that cleared or replaced it would show.
    CLSID untouched = png;
    EXPECT_FALSE(transformer.findEncoder(L"ICO", untouched));
    EXPECT_TRUE(untouched == png);
}
