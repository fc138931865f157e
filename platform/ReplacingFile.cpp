/*
 * Collects a file's content where the destination's name does not show it, then puts it in place
 * in one step. create() opens the descriptor, the caller writes through it, and commit() closes it
 * and gives it the name. An fd of -1 means nothing is open, and a non-empty temporaryPath is a
 * name still to be removed; discard() clears up both.
 */
#include "platform/ReplacingFile.h"

#include "platform/ImagingStatus.h"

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

// "a.jpg" gives ".", "/a.jpg" gives "/" and "/x/a.jpg" gives "/x". The temporary has to be in this
// folder because neither a link nor a rename can cross file systems.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside the destination that no other writer picks: random where the system
// gives randomness, otherwise unique within the process.
std::string temporaryNameIn(const std::string& folder) {
    unsigned long long token = 0;
    if (::getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token)) {
        // The counter keeps two threads apart that read the same clock value.
        static std::atomic<unsigned long long> counter{0};
        token = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 40) ^ ++counter;
    }
    // 7 characters, 16 hex digits, 4 characters and the ending zero take 28 of the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, ".tavro-%016llx.tmp", token);
    return (folder == "/" ? folder : folder + "/") + name;
}

// Errors by which a file system or kernel without O_TMPFILE answers. Others, such as EACCES, would
// stop a named file too, so create() reports them at once.
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the unnamed file behind fd a name; fails with EEXIST when the name is taken.
int linkInto(int fd, const std::string& name) {
    // Linking through /proc needs no special privilege, unlike linking the bare descriptor with
    // AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

int closeChecked(int& fd) {
    const int result = ::close(fd);
    // Cleared even when the close fails: the number may already belong to another thread's file,
    // which a second close would hit.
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
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

Status ReplacingFile::create(const std::string& destination) {
    discard();
    if (destination.empty() || destination.back() == '/') {
        return statusFromErrno(destination.empty() ? ENOENT : EISDIR);
    }
    destinationPath = destination;
    const std::string folder = folderOf(destination);
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        return Ok;
    }
    if (!noUnnamedFiles(errno)) {
        return statusFromErrno(errno);
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryNameIn(folder);
        // O_EXCL refuses a name that exists, so another writer's file is never opened; only that
        // case tries a new name.
        fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            temporaryPath = name;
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
    if (temporaryPath.empty()) {
        // linkat never replaces an existing name, so this succeeds only where the destination is
        // free.
        int error = linkInto(fd, destinationPath);
        if (error == 0) {
            // The name is already visible here, so a failed close has to take it away again.
            if ((error = closeChecked(fd)) != 0) {
                ::unlink(destinationPath.c_str());
                return statusFromErrno(error);
            }
            return Ok;
        }
        // The destination exists: name the file beside it, then swap it in with a rename.
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            const std::string name = temporaryNameIn(folderOf(destinationPath));
            error = linkInto(fd, name);
            if (error == 0) {
                temporaryPath = name;
            }
        }
        if (error != 0) {
            discard();
            return statusFromErrno(error);
        }
    }
    // Closing before the rename lets a late write error show up while the old destination is still
    // untouched.
    int error = closeChecked(fd);
    if (error == 0 && ::rename(temporaryPath.c_str(), destinationPath.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        return statusFromErrno(error);
    }
    // The rename used this name up; clearing it leaves the destructor nothing to unlink.
    temporaryPath.clear();
    return Ok;
}

} // namespace Gdiplus
