/*
 * Checks that Path rejects a null name with an exception, resolves ".." while keeping a trailing
 * separator, and accepts an existing folder.
 */
#include "Path.h"
#include "Exception.h"
#include "TemporaryTree.h"

#include <gtest/gtest.h>
#include <string>

using Korin::Exception;
using Korin::Path;

TEST(Path, NullNameThrows) {
    try {
        Path path(nullptr);
        FAIL() << "no throw";
    } catch (Exception& e) {
        EXPECT_STREQ(e.getMessage(), "Exception: Name parameter is NULL.");
    }
}

TEST(Path, FullPathKeepsTheTrailingSeparator) {
    Path path(L"/tmp/../tmp/x/");
    EXPECT_STREQ(path.getFullPath().getContents(), L"/tmp/x/");
    // These 6002 characters exceed Linux's PATH_MAX of 4096, so a fixed buffer of that size would
    // fail here.
    const std::wstring deep = L"/" + std::wstring(6000, L'd') + L"/";
    Path longPath(deep.c_str());
    EXPECT_EQ(longPath.getFullPath().getContents(), deep);
}

TEST(Path, CheckFolderPassesAnExistingDirectoryWithSeparator) {
    TemporaryTree tree;
    const std::string text = tree.folder();
    // Widened byte by byte, which is right only for an ASCII path.
    const std::wstring folder(text.begin(), text.end());
    Path path(folder.c_str());
    EXPECT_TRUE(path.checkFolder());
}
