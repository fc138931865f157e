#include "FolderHandle.h"
#include "TemporaryTree.h"
#include "TextCodec.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

FolderHandle openFolder(const fs::path& path) {
    return FolderHandle::open(TextCodec::decodeUtf8(path.string()).c_str());
}

} // namespace

// What a save tree's subfolder can be: only a real folder, existing or made, is opened;
// no link, whatever it points to, is followed.
TEST(FolderHandle, ASubfolderIsOpenedOrMadeButNoLinkIsFollowed) {
    using Outcome = FolderHandle::Outcome;
    TemporaryTree tree;
    tree.makeFolder("top/existing");
    tree.makeFolder("elsewhere");
    tree.write("top/file", "x");
    fs::create_directory_symlink(tree.root() / "elsewhere", tree.root() / "top" / "folderLink");
    fs::create_symlink(tree.root() / "top" / "file", tree.root() / "top" / "fileLink");
    fs::create_symlink(tree.root() / "gone", tree.root() / "top" / "danglingLink");
    const FolderHandle top = openFolder(tree.root() / "top");
    ASSERT_TRUE(top.isOpen());

    const struct {
        const wchar_t* name;
        Outcome outcome;
    } cases[] = {
        {L"existing", Outcome::Opened},   {L"made", Outcome::Opened},
        {L"folderLink", Outcome::Link},   {L"fileLink", Outcome::Link},
        {L"danglingLink", Outcome::Link}, {L"file", Outcome::NotFolder},
        {L"..", Outcome::Failed},         {L"a/b", Outcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TextCodec::encodeUtf8(c.name));
        FolderHandle subfolder;
        EXPECT_EQ(top.openOrCreateSubfolder(c.name, subfolder), c.outcome);
        EXPECT_EQ(subfolder.isOpen(), c.outcome == Outcome::Opened);
    }
    EXPECT_TRUE(fs::is_directory(tree.root() / "top" / "made"));
    EXPECT_TRUE(fs::is_empty(tree.root() / "elsewhere"));
    EXPECT_FALSE(fs::exists(tree.root() / "gone"));
}

TEST(FolderHandle, AFolderLiesInItselfAndInEveryFolderAboveIt) {
    TemporaryTree tree;
    tree.makeFolder("a/b/c");
    tree.makeFolder("other");
    fs::create_directory_symlink(tree.root() / "a" / "b", tree.root() / "other" / "link");
    const FolderHandle a = openFolder(tree.root() / "a");
    const FolderHandle c = openFolder(tree.root() / "other" / "link" / "c");
    const FolderHandle other = openFolder(tree.root() / "other");

    EXPECT_TRUE(c.liesIn(c.identity()));
    EXPECT_TRUE(c.liesIn(a.identity()));
    EXPECT_FALSE(c.liesIn(other.identity()));
    EXPECT_FALSE(a.liesIn(c.identity()));
    EXPECT_FALSE(FolderHandle().liesIn(a.identity()));
}

// Without a descriptor left for a parent, a folder cannot be shown to lie outside a root, so
// the guards that ask treat it as inside: no copy is written there and no walk goes in.
TEST(FolderHandle, AFolderWhoseParentCannotBeOpenedLiesInEveryRoot) {
    TemporaryTree tree;
    tree.makeFolder("a/b");
    tree.makeFolder("other");
    const FolderHandle b = openFolder(tree.root() / "a" / "b");
    const FolderHandle other = openFolder(tree.root() / "other");
    ASSERT_FALSE(b.liesIn(other.identity()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) {
            _exit(2);
        }
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        _exit(b.liesIn(other.identity()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
