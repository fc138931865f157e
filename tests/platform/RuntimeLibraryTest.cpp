/*
 * Checks the wide-character runtime calls for number parsing, case-insensitive comparison and
 * locale setting against fixed results. Number cases run from a table, and comparisons are judged
 * by sign, not by exact value.
 */
#include "RuntimeLibrary.h"

#include <climits>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

struct NumberCase {
    const wchar_t* text;
    int value;
};

const NumberCase kNumberCases[] = {
    {L"50", 50},
    {L"  640", 640},
    {L"\t+7x", 7},
    {L"-5", -5},
    {L"*", 0},
    {L"", 0},
    {L"12abc", 12},
    {L"2147483647", INT_MAX},
    {L"2147483648", INT_MAX},
    {L"99999999999999999999", INT_MAX},
    {L"-2147483648", INT_MIN},
    {L"-2147483649", INT_MIN},
    {L"- 5", 0},
};

} // namespace

TEST(RuntimeLibrary, WtoiReadsLikeTheRuntime) {
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(c.text);
        // Blanks and one sign are skipped, then digits are read up to the first other character:
        // "12abc" gives 12, "- 5" gives 0. Values beyond int are clamped, not wrapped.
        EXPECT_EQ(_wtoi(c.text), c.value);
    }
}

TEST(RuntimeLibrary, CaseInsensitiveComparisons) {
    EXPECT_EQ(_wcsicmp(L"JPEG", L"jpeg"), 0);
    // Folding decides this one: unfolded, 'b' (98) would come after 'P' (80).
    EXPECT_LT(_wcsicmp(L"bmp", L"PNG"), 0);
    EXPECT_GT(_wcsicmp(L"tiff", L"TIF"), 0);
    EXPECT_EQ(_wcsnicmp(L"/Home/A/b", L"/home/a/", 8), 0);
    EXPECT_LT(_wcsnicmp(L"/home/", L"/home/a/", 8), 0);
    EXPECT_LT(_wcsicmp(L"\u00C4RGER", L"\u00E4rger"), 0); // only A-Z are folded
}

TEST(RuntimeLibrary, CaseFoldingIgnoresTheLocale) {
    // Copied, because a later setlocale call may overwrite the returned string.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
        GTEST_SKIP() << "the locale tr_TR.UTF-8 is not installed (scripts/install-deps.sh)";
    }
    // This locale folds 'I' to a dotless i.
    EXPECT_EQ(_wcsicmp(L"tif", L"TIF"), 0);
    EXPECT_EQ(_wcsnicmp(L"/FILMS/x", L"/films/", 7), 0);
    EXPECT_LT(_wcsicmp(L"I", L"\u0131"), 0);
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(RuntimeLibrary, SetLocaleReturnsTheName) {
    const wchar_t* name = _wsetlocale(LC_ALL, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(_wsetlocale(LC_ALL, L"no-such-locale"), nullptr);
}
