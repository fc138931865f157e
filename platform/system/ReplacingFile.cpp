#include "ReplacingFile.h"

#include "CopyRecord.h"
#include "PathParts.h"
#include "TemporaryFiles.h"
#include "TextCodec.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Gdiplus {
namespace {

constexpr mode_t kFileMode = 0666; // narrowed by the process's umask, as for any new file
constexpr int kNameAttempts = 100;

std::atomic<bool> namedTemporariesOnly{false};

bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the unnamed file behind fd a name; fails with EEXIST when the name is taken.
int linkInto(int fd, int folderFd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int closeChecked(int& fd) {
    const int result = ::close(fd);
    fd = -1;
    // A close interrupted by a signal has still released the descriptor.
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::useNamedTemporariesOnly(bool only) {
    namedTemporariesOnly = only;
}

// The lock goes last, once the name is gone.
void ReplacingFile::discard() {
    closeIfOpen(fd);
    if (!temporaryName.empty()) {
        ::unlinkat(folderFd, temporaryName.c_str(), 0);
        temporaryName.clear();
    }
    closeIfOpen(lockFd);
}

// 0 or EAGAIN. A file system that keeps no locks gives none to a cleanup either, which then
// removes nothing. Without a descriptor to spare, the lock is held through fd alone and
// ends when it closes.
int ReplacingFile::lock() {
    lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return LockTemporary(lockFd >= 0 ? lockFd : fd) == EAGAIN ? EAGAIN : 0;
}

int ReplacingFile::create(const std::string& destination) {
    discard();
    if (destination.empty() || destination.back() == '/') {
        return destination.empty() ? ENOENT : EISDIR;
    }
    copyMarks = CopyMarks();
    ownFolder = FolderHandle::open(TextCodec::decodeUtf8(folderOf(destination)).c_str());
    if (!ownFolder.isOpen()) {
        return errno;
    }
    return createIn(ownFolder, lastPartOf(destination));
}

int ReplacingFile::create(const FolderHandle& folder, const std::string& name,
                          const CopyMarks& marks) {
    discard();
    ownFolder = FolderHandle();
    copyMarks = marks;
    const int error = createIn(folder, name);
    // A copy without its record is only made again by the next run that asks for it.
    if (error == 0 && !copyMarks.sourceRecord.empty()) {
        WriteCopyRecord(fd, copyMarks.sourceRecord);
    }
    return error;
}

int ReplacingFile::createIn(const FolderHandle& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return name.empty() ? ENOENT : EINVAL;
    }
    if (!folder.isOpen()) {
        return EBADF;
    }
    folderFd = folder.descriptor();
    destinationName = name;
    if (!namedTemporariesOnly) {
        // Locked only if it is given a temporary name (commit), and before that.
        fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            return 0;
        }
        if (!noUnnamedFiles(errno)) {
            return errno;
        }
    }
    return createNamed();
}

// A name a cleanup holds (it found the file between its creation and its lock) is left to
// that cleanup, which removes it.
int ReplacingFile::createNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = NewTemporaryName(copyMarks.temporaryTag);
        fd = ::openat(folderFd, candidate.c_str(),
                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (fd < 0) {
            if (errno != EEXIST) {
                return errno;
            }
            continue;
        }
        int error = lock();
        // A cleanup may have removed the name between its creation and its lock.
        if (error == 0 && !NamesFile(folderFd, candidate.c_str(), fd)) {
            error = EAGAIN;
        }
        if (error == 0) {
            temporaryName = candidate;
            return 0;
        }
        discard();
        if (error != EAGAIN) {
            return error;
        }
    }
    return EEXIST;
}

int ReplacingFile::commit() {
    if (fd < 0) {
        return EBADF;
    }
    if (temporaryName.empty()) {
        int error = linkInto(fd, folderFd, destinationName);
        if (error == 0) {
            if ((error = closeChecked(fd)) != 0) {
                ::unlinkat(folderFd, destinationName.c_str(), 0);
            }
            closeIfOpen(lockFd);
            return error;
        }
        // The destination exists: name the file beside it, then swap it in with a rename.
        // No other process can hold a lock on a file that has no name yet.
        lock();
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            const std::string candidate = NewTemporaryName(copyMarks.temporaryTag);
            error = linkInto(fd, folderFd, candidate);
            if (error == 0) {
                temporaryName = candidate;
            }
        }
        if (error != 0) {
            discard();
            return error;
        }
    }
    // The close reports a write that a file system shared over the network could not make;
    // the lock outlives it, held through the other descriptor, until the rename is done.
    int error = closeChecked(fd);
    if (error == 0 &&
        ::renameat(folderFd, temporaryName.c_str(), folderFd, destinationName.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        return error;
    }
    temporaryName.clear();
    closeIfOpen(lockFd);
    return 0;
}

} // namespace Gdiplus
