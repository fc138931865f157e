/*
 * Checks a wide string that keeps "no text" (null contents) apart from an empty text. The
 * difference runs through splitting, prefix and suffix tests, assigning and construction, so
 * textOf turns null into a visible "<null>" for comparison. Most behaviour is laid out in two
 * tables, one for split and one for the text tests.
 */
#include "String.h"

#include <gtest/gtest.h>
#include <string>

using Korin::String;

namespace {

std::wstring textOf(const String& s) {
    return s.getContents() == nullptr ? L"<null>" : std::wstring(s.getContents());
}

struct SplitCase {
    const wchar_t* input;
    wchar_t separator;
    // The number of non-empty sides, 0 to 2, and not the number of separators.
    int parts;
    const wchar_t* left;  // "<null>" when untouched
    const wchar_t* right; // "<null>" when untouched
};

// Only the first separator splits, so "640,480,2" leaves "480,2" on the right. Without a separator
// the result is 0 and the left target does not receive the whole text.
const SplitCase kSplitCases[] = {
    {L"50%", L'%', 1, L"50", L"<null>"},       {L"%50", L'%', 1, L"<null>", L"50"},
    {L"%", L'%', 0, L"<null>", L"<null>"},     {L"50%x", L'%', 2, L"50", L"x"},
    {L"640,480,2", L',', 2, L"640", L"480,2"}, {L",480", L',', 1, L"<null>", L"480"},
    {L"640,", L',', 1, L"640", L"<null>"},     {L"640", L',', 0, L"<null>", L"<null>"},
    {L"", L',', 0, L"<null>", L"<null>"},      {L"*,*", L',', 2, L"*", L"*"},
};

} // namespace

TEST(String, SplitsAtTheFirstSeparator) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.input);
        const String text(c.input);
        String left;
        String right;
        EXPECT_EQ(text.split(c.separator, left, right), c.parts);
        EXPECT_EQ(textOf(left), c.left);
        EXPECT_EQ(textOf(right), c.right);
    }
}

TEST(String, SplitOfNullTextGivesNoPart) {
    const String text;
    String left;
    String right;
    EXPECT_EQ(text.split(L',', left, right), 0);
}

TEST(String, SplitLeavesAnEmptyPartsTargetUntouched) {
    const String text(L"%50");
    String left(L"kept");
    String right;
    // The count does not tell which side was set: "50%" and "%50" both give 1. A reused target
    // keeps its old text, so callers need fresh ones to tell the sides apart.
    EXPECT_EQ(text.split(L'%', left, right), 1);
    EXPECT_EQ(textOf(left), L"kept");
    EXPECT_EQ(textOf(right), L"50");
}

TEST(String, NullTextAndEmptyTextDiffer) {
    const String none;
    const String fromNull(nullptr);
    const String empty(L"");
    EXPECT_EQ(none.getContents(), nullptr);
    EXPECT_EQ(fromNull.getContents(), nullptr);
    ASSERT_NE(empty.getContents(), nullptr);
    EXPECT_EQ(empty.getContents()[0], L'\0');
    EXPECT_EQ(empty.getLength(), 0);
}

namespace {

struct TextTestCase {
    const wchar_t* string; // nullptr: made without text
    const wchar_t* text;
    bool startsWith;
    bool startsWithIgnoreCase;
    bool endsWith;
    bool contains;
};

// An empty text is found in every string that has text, even an empty one, but not in a string
// without text. A null argument matches nothing, and a text longer than the string is simply no
// match.
const TextTestCase kTextTestCases[] = {
    {L"../images/", L"../", true, true, false, true},
    {L"../images/", L"/", false, false, true, true},
    {L"../images/", L"images", false, false, false, true},
    {L"/HOME/Photos/", L"/home/photos/", false, true, false, false},
    {L"/home/photos/", L"/HOME/PHOTOS/x", false, false, false, false},
    {L"abc", L"abcd", false, false, false, false},
    {L"abc", L"", true, true, true, true},
    {L"", L"", true, true, true, true},
    {L"", L"a", false, false, false, false},
    {nullptr, L"", false, false, false, false},
    {nullptr, L"a", false, false, false, false},
    {L"abc", nullptr, false, false, false, false},
};

} // namespace

TEST(String, PrefixSuffixAndSubstringTests) {
    for (const TextTestCase& c : kTextTestCases) {
        // Null is replaced first, because a std::wstring cannot be built from a null pointer.
        SCOPED_TRACE(std::wstring(c.string ? c.string : L"<null>") + L" / " +
                     (c.text ? c.text : L"<null>"));
        const String s(c.string);
        EXPECT_EQ(s.startsWith(c.text), c.startsWith);
        EXPECT_EQ(s.startsWithIgnoreCase(c.text), c.startsWithIgnoreCase);
        EXPECT_EQ(s.endsWith(c.text), c.endsWith);
        EXPECT_EQ(s.contains(c.text), c.contains);
    }
}

TEST(String, AssignCopiesAPrefixOrClears) {
    String s(L"old");
    s.assign(L"abcdef", 3);
    EXPECT_EQ(textOf(s), L"abc");
    EXPECT_EQ(s.getLength(), 3);
    // A length of 0 removes the text altogether: the contents become null, unlike those of a
    // string made from L"".
    s.assign(L"abc", 0);
    EXPECT_EQ(s.getContents(), nullptr);
    EXPECT_EQ(s.getLength(), 0);
    // Filled again so that the null source has something to clear; the length of 2 is then
    // ignored.
    s.assign(L"abc", 2);
    s.assign(nullptr, 2);
    EXPECT_EQ(s.getContents(), nullptr);
}

TEST(String, CompareIsOrdinal) {
    String a(L"a");
    String b(L"b");
    String a2(L"a");
    // Only the sign of the result is checked, not its size.
    EXPECT_LT(a.compare(&b), 0);
    EXPECT_GT(b.compare(&a), 0);
    EXPECT_EQ(a.compare(&a2), 0);
    // Comparing with null also gives 0, so a result of 0 alone does not prove equal texts.
    EXPECT_EQ(a.compare(nullptr), 0);
}
