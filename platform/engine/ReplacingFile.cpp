/*
 * Prepares a file in the destination's folder and gives it the destination's name only at commit,
 * so a write that fails or is abandoned before then leaves an existing destination as it was. Both
 * create overloads end in createIn, which opens an unnamed file where it can and a temporarily
 * named one otherwise. commit links or renames that file into place; discard, which the destructor
 * also runs, removes whatever was not committed. While a file is open, an empty temporaryName
 * means that it has no name yet.
 */
#include "ReplacingFile.h"

#include "ImagingStatus.h"
#include "TextCodec.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace Gdiplus {
namespace {

constexpr mode_t kFileMode = 0666; // narrowed by the process's umask, as for any new file
constexpr int kNameAttempts = 100;

// A name that no other writer picks: random where the system gives randomness, otherwise
// unique within the process.
std::string newTemporaryName() {
    unsigned long long token = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting for the system's randomness to be
    // ready; a short read also takes the fallback.
    if (::getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token)) {
        static std::atomic<unsigned long long> counter{0};
        token = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 40) ^ ++counter;
    }
    char name[32];
    // Seven characters, sixteen hex digits, four more characters and the terminator make 28 bytes,
    // which fit in name.
    std::snprintf(name, sizeof name, ".tavro-%016llx.tmp", token);
    return name;
}

// These errors mean that the kernel or the file system does not support O_TMPFILE; createIn
// reports others as they are.
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the unnamed file behind fd a name; fails with EEXIST when the name is taken.
int linkInto(int fd, int folderFd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link, so without AT_SYMLINK_FOLLOW the call would try to link
    // that entry and not the open file.
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

int closeChecked(int& fd) {
    const int result = ::close(fd);
    // Reset even when close fails, so that discard cannot close a number that may since belong to
    // another file.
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

Status ReplacingFile::create(const std::string& destination) {
    discard();
    if (destination.empty() || destination.back() == '/') {
        return statusFromErrno(destination.empty() ? ENOENT : EISDIR);
    }
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : destination.substr(0, slash);
    ownFolder = FolderHandle::open(TextCodec::decodeUtf8(folder).c_str());
    if (!ownFolder.isOpen()) {
        return statusFromErrno(errno);
    }
    // Without a slash, npos + 1 wraps to 0 and the whole string is the name; "out/a.png" gives the
    // folder "out" and the name "a.png".
    return createIn(ownFolder, destination.substr(slash + 1));
}

Status ReplacingFile::create(const FolderHandle& folder, const std::string& name) {
    // Comes before ownFolder is replaced, because discard unlinks through folderFd, which may
    // belong to that folder.
    discard();
    ownFolder = FolderHandle();
    return createIn(folder, name);
}

Status ReplacingFile::createIn(const FolderHandle& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return statusFromErrno(name.empty() ? ENOENT : EINVAL);
    }
    if (!folder.isOpen()) {
        return statusFromErrno(EBADF);
    }
    // commit and discard use this descriptor again, so the folder must stay open until one of them
    // is done.
    folderFd = folder.descriptor();
    destinationName = name;
    fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        return Ok;
    }
    if (!noUnnamedFiles(errno)) {
        return statusFromErrno(errno);
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = newTemporaryName();
        fd = ::openat(folderFd, candidate.c_str(),
                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (fd >= 0) {
            temporaryName = candidate;
            return Ok;
        }
        if (errno != EEXIST) {
            return statusFromErrno(errno);
        }
    }
    return statusFromErrno(EEXIST);
}

Status ReplacingFile::commit() {
    if (fd < 0) {
        return WrongState;
    }
    if (temporaryName.empty()) {
        // linkat never replaces an existing name, so this succeeds only where the destination does
        // not exist yet.
        int error = linkInto(fd, folderFd, destinationName);
        if (error == 0) {
            if ((error = closeChecked(fd)) != 0) {
                ::unlinkat(folderFd, destinationName.c_str(), 0);
                return statusFromErrno(error);
            }
            return Ok;
        }
        // The destination exists: name the file beside it, then swap it in with a rename.
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            const std::string candidate = newTemporaryName();
            error = linkInto(fd, folderFd, candidate);
            if (error == 0) {
                temporaryName = candidate;
            }
        }
        if (error != 0) {
            discard();
            return statusFromErrno(error);
        }
    }
    // Closed before the rename, so that an error reported only by close still leaves the old
    // destination in place.
    int error = closeChecked(fd);
    if (error == 0 &&
        ::renameat(folderFd, temporaryName.c_str(), folderFd, destinationName.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        return statusFromErrno(error);
    }
    // The temporary name is gone after the rename; forgetting it leaves discard nothing to unlink.
    temporaryName.clear();
    return Ok;
}

} // namespace Gdiplus
