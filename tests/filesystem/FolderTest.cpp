/*
 * Checks how Folder takes a path apart and how it finds and creates directories on a real disk.
 * The splitting cases work on text alone and run from a table. The disk tests pass Folder the
 * widened root of a temporary tree, then mostly confirm the result through std::filesystem, so
 * Folder is not its own witness. A path meant as a directory ends in a separator, because only the
 * part before the last separator counts as the directory.
 */
#include "Folder.h"
#include "TemporaryTree.h"
#include "TextCodec.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using Korin::Folder;

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& path) {
    return TextCodec::decodeUtf8(path.string());
}

struct SplitCase {
    std::wstring path;
    std::wstring directory;
    std::wstring fileName;
    std::wstring baseName;
    std::wstring extension;
};

// 602 characters in two levels; the table row adds a 285-character file name and a separator, 888
// in all, so no part may be cut to a fixed length.
const std::wstring kLongFolder = L"/" + std::wstring(300, L'd') + L"/" + std::wstring(300, L'e');

// Only the last separator splits, so "a//" keeps "a/" as its directory. Only a dot in the file
// name counts: "a/b.c/name" has no extension, while ".hidden" is all extension with an empty base
// name.
const SplitCase kSplitCases[] = {
    {L"../images/", L"../images", L"", L"", L""},
    {L"/data/photo.big.jpg", L"/data", L"photo.big.jpg", L"photo.big", L"jpg"},
    {L"../my.photos/", L"../my.photos", L"", L"", L""},
    {L"photo.jpg", L"", L"photo.jpg", L"photo", L"jpg"},
    {L"plain", L"", L"plain", L"plain", L""},
    {L"a/b.c/name", L"a/b.c", L"name", L"name", L""},
    {L"a/.hidden", L"a", L".hidden", L"", L"hidden"},
    {L"a/name.", L"a", L"name.", L"name", L""},
    {L"a//", L"a/", L"", L"", L""},
    {L"/", L"", L"", L"", L""},
    {L"", L"", L"", L"", L""},
    {kLongFolder + L"/" + std::wstring(280, L'f') + L".tiff", kLongFolder,
     std::wstring(280, L'f') + L".tiff", std::wstring(280, L'f'), L"tiff"},
};

} // namespace

TEST(Folder, SplitsAtTheLastSeparatorAndTheLastDot) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(TextCodec::encodeUtf8(c.path.substr(0, 40)));
        const Folder folder(c.path.c_str());
        EXPECT_EQ(folder.getDirectory(), c.directory);
        EXPECT_EQ(folder.getFileName(), c.fileName);
        EXPECT_EQ(folder.getBaseName(), c.baseName);
        EXPECT_EQ(folder.getExtension(), c.extension);
    }
    EXPECT_EQ(std::wstring(Folder(nullptr).getDirectory()), L"");
}

TEST(Folder, ExistsForAnEmptyDirectoryPartAndAnyExistingName) {
    TemporaryTree tree;
    tree.write("file.png", "x");
    const std::wstring root = wide(tree.root());
    struct ExistsCase {
        std::wstring path;
        bool exists;
    };
    // Only the directory part is looked up. A name without a separator has an empty one, which
    // counts as existing, and "file.png/" passes although file.png is a regular file.
    const ExistsCase cases[] = {
        {L"no-separator-at-all", true},      {root + L"/", true},
        {root + L"/file.png/", true},        {root + L"/missing/", false},
        {root + L"/missing/deeper/", false}, {root + L"/file.png/inner/", false},
    };
    for (const ExistsCase& c : cases) {
        SCOPED_TRACE(TextCodec::encodeUtf8(c.path));
        EXPECT_EQ(Folder(c.path.c_str()).exists(), c.exists);
    }
}

TEST(Folder, CreatesMissingParents) {
    TemporaryTree tree;
    tree.makeFolder("work");
    const std::string saved = fs::current_path();
    ASSERT_EQ(chdir((tree.root() / "work").c_str()), 0);
    const Folder relative(L"./out/a/b/");
    // The result is held back so that the working directory, shared by the whole process, is
    // restored before it is checked.
    const bool created = relative.createDirectories(nullptr);
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::is_directory(tree.root() / "work/out/a/b"));
    EXPECT_TRUE(Folder((wide(tree.root()) + L"/work/out/a/b/").c_str()).exists());

    const Folder absolute((wide(tree.root()) + L"/abs/x/y/").c_str());
    ASSERT_FALSE(absolute.exists());
    EXPECT_TRUE(absolute.createDirectories(nullptr));
    EXPECT_TRUE(fs::is_directory(tree.root() / "abs/x/y"));
    // A chain that already exists is left as it is.
    EXPECT_TRUE(absolute.createDirectories(nullptr));

    // Attributes without a descriptor must lead to the same directories as passing null.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    EXPECT_TRUE(
        Folder((wide(tree.root()) + L"/secured/s/").c_str()).createDirectories(&attributes));
    EXPECT_TRUE(fs::is_directory(tree.root() / "secured/s"));
}

TEST(Folder, CreatesChainsLongerThanAFixedPathBuffer) {
    TemporaryTree tree;
    std::string relative;
    // Six levels of 121 characters give 726 below the root, while each single name stays under the
    // usual 255-byte limit.
    for (int level = 0; level < 6; ++level) {
        relative += std::string(120, static_cast<char>('a' + level)) + "/";
    }
    const std::wstring path = wide(tree.root()) + L"/" + TextCodec::decodeUtf8(relative);
    ASSERT_GT(path.size(), 700u);
    const Folder folder(path.c_str());
    EXPECT_FALSE(folder.exists());
    EXPECT_TRUE(folder.createDirectories(nullptr));
    EXPECT_TRUE(fs::is_directory(tree.root() / relative));
    EXPECT_TRUE(folder.exists());
}

TEST(Folder, StopsAtALevelBlockedByAFile) {
    struct BlockedCase {
        const char* relative;
        // Folders that must remain after the failed call: levels are made from left to right and
        // are not rolled back.
        std::vector<const char*> made;
    };
    const BlockedCase cases[] = {
        {"blocker/a/b/", {}},
        {"new/../blocker/x/", {"new"}},
        {"new/more/../../blocker/x/y/", {"new", "new/more"}},
    };
    for (const BlockedCase& c : cases) {
        SCOPED_TRACE(c.relative);
        // A fresh tree for each case, so folders made by an earlier case cannot satisfy this one.
        TemporaryTree tree;
        tree.write("blocker", "a file in the way");
        const Folder folder((wide(tree.root()) + L"/" + TextCodec::decodeUtf8(c.relative)).c_str());
        EXPECT_FALSE(folder.createDirectories(nullptr));
        EXPECT_TRUE(fs::is_regular_file(tree.root() / "blocker"));
        for (const char* made : c.made) {
            EXPECT_TRUE(fs::is_directory(tree.root() / made)) << made;
        }
    }
}

TEST(Folder, DoesNotCreateAnEmptyOrDotDirectory) {
    // The first two have an empty directory part, the others "." and "..". Creation reports false
    // for them, unlike for an existing named chain, which gives true.
    const wchar_t* const paths[] = {L"plain", L"/", L"./", L"../"};
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(TextCodec::encodeUtf8(path));
        EXPECT_FALSE(Folder(path).createDirectories(nullptr));
    }
}
