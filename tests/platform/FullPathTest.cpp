#include "FileServices.h"
#include "TemporaryTree.h"
#include "TextCodec.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::wstring fullPath(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD length = GetFullPathNameW(name, 4096, buffer, nullptr);
    return length == 0 ? L"<failed>" : std::wstring(buffer, length);
}

struct FullPathCase {
    const wchar_t* input;
    const wchar_t* expected;
};

const FullPathCase kAbsoluteCases[] = {
    {L"/a/b/", L"/a/b/"},
    {L"/a/b", L"/a/b"},
    {L"/a//b///c/", L"/a/b/c/"},
    {L"/a/./b/../c/", L"/a/c/"},
    {L"/a/b/..", L"/a"},
    {L"/../..", L"/"},
    {L"/", L"/"},
    {L"/a/b/../../../x/", L"/x/"},
};

} // namespace

TEST(FullPath, FoldsAbsolutePathsLexically) {
    for (const FullPathCase& c : kAbsoluteCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(fullPath(c.input), c.expected);
    }
}

TEST(FullPath, JoinsRelativePathsToTheCurrentDirectory) {
    TemporaryTree tree;
    tree.makeFolder("work/sub");
    const std::string saved = std::filesystem::current_path();
    ASSERT_EQ(chdir((tree.root() / "work/sub").c_str()), 0);
    const std::wstring root = TextCodec::decodeUtf8(tree.root().string());
    EXPECT_EQ(fullPath(L"../images/"), root + L"/work/images/");
    EXPECT_EQ(fullPath(L"./resized/"), root + L"/work/sub/resized/");
    EXPECT_EQ(fullPath(L"."), root + L"/work/sub");
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST(FullPath, ReportsTheSizeNeededForAShortBuffer) {
    wchar_t buffer[4];
    EXPECT_EQ(GetFullPathNameW(L"/abcdef/", 4, buffer, nullptr), 9u);
    EXPECT_EQ(GetFullPathNameW(nullptr, 4, buffer, nullptr), 0u);
}

TEST(FullPath, DirectoryTestFollowsLinks) {
    TemporaryTree tree;
    tree.makeFolder("dir");
    tree.write("file.txt", "x");
    std::filesystem::create_directory_symlink(tree.root() / "dir", tree.root() / "link");
    const std::wstring root = TextCodec::decodeUtf8(tree.root().string());
    EXPECT_TRUE(PathIsDirectoryW((root + L"/dir/").c_str()));
    EXPECT_TRUE(PathIsDirectoryW((root + L"/link").c_str()));
    EXPECT_FALSE(PathIsDirectoryW((root + L"/file.txt").c_str()));
    EXPECT_FALSE(PathIsDirectoryW((root + L"/missing/").c_str()));
}
