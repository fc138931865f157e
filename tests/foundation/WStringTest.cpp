/*
 * Checks that a growing wide string owns its text: copies stay separate, and assigning or
 * appending from the string itself loses nothing. Null and empty text remain distinct throughout.
 */
#include "WString.h"

#include <gtest/gtest.h>
#include <string>

using Korin::WString;

TEST(WString, AssigningTheResultOfItsOwnAppendKeepsTheText) {
    WString pattern(L"../images");
    // append changes the object itself, and its result is then assigned back. The text must be
    // neither lost nor doubled: 9 + 3 + 1 characters give 13.
    pattern = pattern.append(L"/*.");
    pattern = pattern.append(L"*");
    EXPECT_STREQ(pattern.getContents(), L"../images/*.*");
    EXPECT_EQ(pattern.getLength(), 13);
}

TEST(WString, CopiesAreIndependent) {
    WString original(L"dir");
    WString copy(original);
    copy.append(L"/sub");
    EXPECT_STREQ(original.getContents(), L"dir");
    EXPECT_STREQ(copy.getContents(), L"dir/sub");
    EXPECT_NE(original.getContents(), copy.getContents());

    WString assigned(L"x");
    assigned = original;
    EXPECT_STREQ(assigned.getContents(), L"dir");
    EXPECT_NE(assigned.getContents(), original.getContents());
}

TEST(WString, NullTextAndNullAppend) {
    WString none(nullptr);
    EXPECT_EQ(none.getContents(), nullptr);
    WString copy(none);
    EXPECT_EQ(copy.getContents(), nullptr);

    WString text(L"abc");
    // Appending null changes nothing, whereas assigning a string without text, as below, clears
    // the target.
    text.append(nullptr);
    EXPECT_STREQ(text.getContents(), L"abc");
    text = none;
    EXPECT_EQ(text.getContents(), nullptr);
    EXPECT_EQ(text.getLength(), 0);

    WString empty(L"");
    ASSERT_NE(empty.getContents(), nullptr);
    empty.append(L"x");
    EXPECT_STREQ(empty.getContents(), L"x");
}

TEST(WString, SelfAssignmentAndAppendingItsOwnText) {
    WString text(L"ab");
    const WString& same = text;
    text = same;
    EXPECT_STREQ(text.getContents(), L"ab");
    // The source lies in the very buffer being extended, so it must be read before that buffer is
    // released or overwritten.
    text.append(text.getContents());
    EXPECT_STREQ(text.getContents(), L"abab");
    EXPECT_EQ(text.getLength(), 4);

    WString empty(L"");
    ASSERT_NE(empty.getContents(), nullptr);
    EXPECT_STREQ(WString(empty).getContents(), L"");
    WString none;
    none.append(L"");
    ASSERT_NE(none.getContents(), nullptr) << "appending to no text makes an empty text";
    EXPECT_EQ(none.getLength(), 0);
}
