#include "ReplacingFile.h"

#include "CopyRecord.h"
#include "PathParts.h"
#include "TemporaryFiles.h"
#include "TextCodec.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Gdiplus {
namespace {

constexpr mode_t kFileMode = 0666; // narrowed by the process's umask, as for any new file
constexpr int kNameAttempts = 100;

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

void ReplacingFile::discard() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporaryName.empty()) {
        ::unlinkat(folderFd, temporaryName.c_str(), 0);
        temporaryName.clear();
    }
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
    fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        return 0;
    }
    if (!noUnnamedFiles(errno)) {
        return errno;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = NewTemporaryName(copyMarks.temporaryTag);
        fd = ::openat(folderFd, candidate.c_str(),
                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (fd >= 0) {
            temporaryName = candidate;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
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
                return error;
            }
            return 0;
        }
        // The destination exists: name the file beside it, then swap it in with a rename.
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
    return 0;
}

} // namespace Gdiplus
