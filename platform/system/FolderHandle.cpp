/*
 * Wraps a path-only descriptor of a folder together with the device and inode it reaches.
 * Subfolders are opened or created relative to that descriptor, not by a full path, so renaming a
 * folder above does not redirect them. Every descriptor passes through the private constructor,
 * which either learns the identity or closes it, so an open handle has a valid identity to
 * compare.
 */
#include "FolderHandle.h"

#include "TextCodec.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

FolderIdentity identityOf(const struct stat& status) {
    return FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace

// Takes ownership of fd even on failure: when fstat cannot tell the identity, the descriptor is
// closed and the handle reads as closed. A negative fd from a failed open gives a closed handle
// too.
FolderHandle::FolderHandle(int fd) : fd(fd) {
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) == 0) {
        folderIdentity = identityOf(status);
    } else {
        close();
    }
}

FolderHandle::~FolderHandle() {
    close();
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd(other.fd), folderIdentity(other.folderIdentity) {
    other.fd = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without this test, assigning a handle to itself would close the descriptor it is about to
    // keep.
    if (this != &other) {
        close();
        fd = other.fd;
        folderIdentity = other.folderIdentity;
        other.fd = -1;
    }
    return *this;
}

void FolderHandle::close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

FolderHandle FolderHandle::open(const WCHAR* path) {
    if (path == nullptr || *path == L'\0') {
        return FolderHandle();
    }
    const std::string bytes = TextCodec::encodeUtf8(path);
    return FolderHandle(::open(bytes.c_str(), kFolderFlags));
}

FolderHandle FolderHandle::openSubfolder(const WCHAR* name, bool& isLink) const {
    isLink = false;
    if (fd < 0 || name == nullptr) {
        return FolderHandle();
    }
    const std::string bytes = TextCodec::encodeUtf8(name);
    if (bytes.empty() || bytes.find('/') != std::string::npos) {
        return FolderHandle();
    }
    // AT_SYMLINK_NOFOLLOW examines the name itself, while the open below follows a link to its
    // target. isLink can therefore be true even when the handle returned is closed, as for a
    // dangling link.
    struct stat self {};
    isLink = ::fstatat(fd, bytes.c_str(), &self, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(self.st_mode);
    return FolderHandle(::openat(fd, bytes.c_str(), kFolderFlags));
}

FolderHandle::Outcome FolderHandle::openOrCreateSubfolder(const WCHAR* name,
                                                          FolderHandle& subfolder) const {
    subfolder = FolderHandle();
    if (fd < 0 || name == nullptr) {
        errno = EBADF;
        return Outcome::Failed;
    }
    const std::string bytes = TextCodec::encodeUtf8(name);
    // "." and ".." would reach this folder or its parent instead of a subfolder, and a slash would
    // lead through more than one path part.
    if (bytes.empty() || bytes == "." || bytes == ".." || bytes.find('/') != std::string::npos) {
        errno = EINVAL;
        return Outcome::Failed;
    }
    // A folder made here may be replaced by something else before it is opened; the
    // open then finds that instead, and says so.
    for (bool created = false;;) {
        // With O_NOFOLLOW and O_DIRECTORY a link makes the open fail, so it ends in the branch
        // below that tells links from other kinds.
        const int opened = ::openat(fd, bytes.c_str(), kFolderFlags | O_NOFOLLOW);
        if (opened >= 0) {
            subfolder = FolderHandle(opened);
            return subfolder.isOpen() ? Outcome::Opened : Outcome::Failed;
        }
        // Only a first ENOENT leads on to mkdirat. If the name is missing again after that, the
        // call fails, so the loop makes at most two attempts.
        if (errno != ENOENT || created) {
            const int openError = errno;
            struct stat self {};
            const bool found = ::fstatat(fd, bytes.c_str(), &self, AT_SYMLINK_NOFOLLOW) == 0;
            if (found && S_ISLNK(self.st_mode)) {
                return Outcome::Link;
            }
            // The open's reason: without a descriptor to spare, it fails before any lookup.
            errno = openError;
            if (!found) {
                return Outcome::Failed;
            }
            return S_ISDIR(self.st_mode) ? Outcome::Failed : Outcome::NotFolder;
        }
        // 0777 lets the process's umask give the default mode.
        if (::mkdirat(fd, bytes.c_str(), 0777) != 0 && errno != EEXIST) {
            return Outcome::Failed;
        }
        created = true;
    }
}

bool FolderHandle::liesIn(const FolderIdentity& root) const {
    if (fd < 0) {
        return false;
    }
    if (folderIdentity == root) {
        return true;
    }
    // For a folder /a/b/c and root /a, the walk compares c, then b, then a, and returns true. For
    // a root elsewhere it reaches "/", whose parent has the same identity as below, and returns
    // false.
    FolderIdentity below = folderIdentity;
    FolderHandle current(::openat(fd, "..", kFolderFlags));
    // The top of the file system is its own parent.
    while (current.isOpen() && !(current.identity() == below)) {
        if (current.identity() == root) {
            return true;
        }
        below = current.identity();
        // The parent is opened through current.fd before the move assignment closes that
        // descriptor, so the walk holds at most two of its own.
        current = FolderHandle(::openat(current.fd, "..", kFolderFlags));
    }
    // A parent that cannot be opened (no descriptor left, no search permission) leaves the
    // question open: the answer under which nothing is written nor walked into is given.
    return !current.isOpen();
}

void raiseOpenFileLimit() {
    struct rlimit limit {};
    // Raising the soft limit as far as the hard one needs no privilege.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}
