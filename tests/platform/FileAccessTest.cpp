#include "DescriptorIo.h"
#include "PathParts.h"
#include "ReadableFile.h"
#include "ReplacingFile.h"
#include "TemporaryFiles.h"
#include "TemporaryTree.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// What the image loader learns of a path before it reads a byte; a FIFO does not block
// the open.
TEST(ReadableFile, TellsTheKindAndSizeOrTheErrno) {
    TemporaryTree tree;
    const fs::path file = tree.write("file", "0123456789");
    const fs::path folder = tree.makeFolder("folder");
    const fs::path fifo = tree.root() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        fs::path path;
        int error;
        ReadableFile::Kind kind;
    } cases[] = {
        {file, 0, ReadableFile::Kind::Regular},
        {folder, 0, ReadableFile::Kind::Directory},
        {fifo, 0, ReadableFile::Kind::Other},
        {tree.root() / "missing", ENOENT, ReadableFile::Kind::Other},
        {file / "below", ENOTDIR, ReadableFile::Kind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ReadableFile opened;
        ASSERT_EQ(opened.open(c.path.c_str()), c.error);
        EXPECT_EQ(opened.kind(), c.kind);
    }
    ReadableFile opened;
    ASSERT_EQ(opened.open(file.c_str()), 0);
    EXPECT_EQ(opened.size(), 10u);
    char buffer[8] = {};
    EXPECT_EQ(opened.readAt(buffer, sizeof buffer, 6), 4); // short only at the end
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(opened.readAt(buffer, sizeof buffer, 10), 0);
}

TEST(DescriptorIo, AFullDeviceGivesItsErrno) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(writeAll(full, "data", 4), ENOSPC);
    EXPECT_EQ(writeAll(full, "", 0), 0);
    ::close(full);
}

TEST(PathParts, SplitAtTheLastSeparator) {
    const struct {
        std::string path;
        std::string folder;
        std::string lastPart;
    } cases[] = {
        {"name", ".", "name"}, {"/name", "/", "name"},      {"a/b/name", "a/b", "name"},
        {"a/", "a", ""},       {"/a/b/*.*", "/a/b", "*.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderOf(c.path), c.folder);
        EXPECT_EQ(lastPartOf(c.path), c.lastPart);
        EXPECT_EQ(folderOf(std::wstring(c.path.begin(), c.path.end())),
                  std::wstring(c.folder.begin(), c.folder.end()));
    }
}

// Failures come back as the errno values the system gives for the same path.
TEST(ReplacingFile, FailuresAreErrnoValues) {
    TemporaryTree tree;
    tree.write("file", "x");
    const struct {
        std::string destination;
        int error;
    } cases[] = {
        {"", ENOENT},
        {tree.root().string() + "/", EISDIR},
        {tree.root().string() + "/missing/copy.png", ENOENT},
        {tree.root().string() + "/file/copy.png", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        Gdiplus::ReplacingFile file;
        EXPECT_EQ(file.create(c.destination), c.error);
    }
    Gdiplus::ReplacingFile never;
    EXPECT_EQ(never.commit(), EBADF);

    Gdiplus::ReplacingFile file;
    ASSERT_EQ(file.create(tree.root().string() + "/copy"), 0);
    ASSERT_EQ(writeAll(file.descriptor(), "whole", 5), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(readFile(tree.root() / "copy"), "whole");
}

// A cleanup removes a leftover temporary and leaves alone every one a live writer holds: in
// this process (a save not yet committed, or a bare lock) and in another process.
TEST(TemporaryFiles, CleanupRemovesOnlyTemporariesNoWriterHolds) {
    TemporaryTree tree;
    const fs::path leftover = tree.write(".tavro-0123456789abcdef.tmp", "left by a killed run");
    const fs::path locked = tree.write(".tavro-00000000000000aa.tmp", "held here");
    const fs::path lockedElsewhere = tree.write(".tavro-00000000000000bb.tmp", "held elsewhere");
    const int lockedFd = open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lockedFd, 0);
    ASSERT_EQ(LockTemporary(lockedFd), 0);

    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);
        const int fd = open(lockedElsewhere.c_str(), O_RDWR);
        const char locked = fd >= 0 && LockTemporary(fd) == 0 ? 'y' : 'n';
        char ignored = 0;
        _exit(write(ready[1], &locked, 1) == 1 && read(release[0], &ignored, 1) >= 0 ? 0 : 1);
    }
    char childLocked = 0;
    ASSERT_EQ(read(ready[0], &childLocked, 1), 1);
    ASSERT_EQ(childLocked, 'y');
    // Another lock on a held temporary is refused, as a writer's on one a cleanup holds.
    const int again = open(lockedElsewhere.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(LockTemporary(again), EAGAIN);
    close(again);

    const FolderHandle folder = FolderHandle::open(tree.root().wstring().c_str());
    Gdiplus::ReplacingFile::useNamedTemporariesOnly(true);
    Gdiplus::ReplacingFile saving;
    const int created = saving.create(folder, "copy");
    Gdiplus::ReplacingFile::useNamedTemporariesOnly(false);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(writeAll(saving.descriptor(), "whole", 5), 0);

    RemoveLeftoverTemporaries(folder, "");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(readFile(locked), "held here");
    EXPECT_EQ(readFile(lockedElsewhere), "held elsewhere");
    EXPECT_EQ(saving.commit(), 0);
    EXPECT_EQ(readFile(tree.root() / "copy"), "whole");

    close(release[1]);
    for (const int fd : {ready[0], ready[1], release[0]}) {
        close(fd);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(status, 0);
    RemoveLeftoverTemporaries(folder, "");
    EXPECT_FALSE(fs::exists(lockedElsewhere));
    EXPECT_TRUE(fs::exists(locked));
    close(lockedFd);
    RemoveLeftoverTemporaries(folder, "");
    EXPECT_EQ(entriesBelow(tree.root()), std::set<std::string>{"copy"});
}
