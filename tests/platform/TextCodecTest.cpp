/*
 * Checks that file names survive the trip from bytes to wide text and back, even when the bytes
 * are not valid UTF-8, and what becomes of them in a narrower locale. The locale test changes
 * process-wide state and puts it back at its end.
 */
#include "TextCodec.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Each byte that is not part of valid UTF-8 becomes one wide character, 0xDC00 plus the byte: 0xFF
// becomes 0xDCFF. Overlong forms, encoded surrogates and cut sequences are escaped byte by byte.
struct RoundTripCase {
    const char* bytes;
    std::wstring wide;
};

const RoundTripCase kRoundTripCases[] = {
    {"plain.jpg", L"plain.jpg"},
    {"M\xC3\xBCll.png", L"M\u00FCll.png"},
    {"\xE6\x97\xA5\xE6\x9C\xAC.gif", L"\u65E5\u672C.gif"},
    {"\xF0\x9F\x93\xB7.tif", L"\U0001F4F7.tif"},
    {"bad\xFF.bmp", std::wstring(L"bad") + wchar_t(0xDCFF) + L".bmp"},
    {"latin1-\xE9t\xE9.jpg",
     std::wstring(L"latin1-") + wchar_t(0xDCE9) + L"t" + wchar_t(0xDCE9) + L".jpg"},
    {"overlong\xC0\xAF", std::wstring(L"overlong") + wchar_t(0xDCC0) + wchar_t(0xDCAF)},
    {"surrogate\xED\xA0\x80",
     std::wstring(L"surrogate") + wchar_t(0xDCED) + wchar_t(0xDCA0) + wchar_t(0xDC80)},
    {"cut\xE6\x97", std::wstring(L"cut") + wchar_t(0xDCE6) + wchar_t(0xDC97)},
};

} // namespace

TEST(TextCodec, DecodesAndEncodesEveryNameWithoutLoss) {
    for (const RoundTripCase& c : kRoundTripCases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(TextCodec::decodeUtf8(c.bytes), c.wide);
        EXPECT_EQ(TextCodec::encodeUtf8(c.wide), c.bytes);
    }
}

TEST(TextCodec, LocaleEncodingKeepsEscapedBytesAndMarksTheRest) {
    const std::wstring name = std::wstring(L"M\u00FCll-") + wchar_t(0xDCFF);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous;
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(TextCodec::encodeForLocale(name), "M?ll-\xFF");
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(TextCodec::encodeForLocale(name), "M\xC3\xBCll-\xFF");
    std::setlocale(LC_ALL, saved.c_str());
}
