#include "TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kPrefix = ".tavro-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTokenDigits = 16;

unsigned long long newToken() {
    unsigned long long token = 0;
    if (::getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token)) {
        static std::atomic<unsigned long long> counter{0};
        token = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 40) ^ ++counter;
    }
    return token;
}

bool isTemporaryOf(std::string_view name, std::string_view tag) {
    if (name.size() != kPrefix.size() + tag.size() + kTokenDigits + kSuffix.size() ||
        !name.starts_with(kPrefix) || name.substr(kPrefix.size(), tag.size()) != tag ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view token = name.substr(kPrefix.size() + tag.size(), kTokenDigits);
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A lock of the open file description where the kernel has them: it holds against other
// descriptions in the same process too, and no close of another descriptor of the file
// ends it. Otherwise a process's record lock, which holds against other processes only and
// ends with the first close of any of the process's descriptors of the file.
int setLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno == EACCES ? EAGAIN : errno;
    }
#endif
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
        return 0;
    }
    return errno == EACCES ? EAGAIN : errno;
}

// A shared lock is enough to tell that no writer holds the file, and needs only a
// descriptor open for reading. The name is checked to still be the file locked, so that
// a file renamed away meanwhile is not touched.
void removeIfUnlocked(int folderFd, const char* name) {
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && setLock(fd, F_RDLCK) == 0 &&
        NamesFile(folderFd, name, fd)) {
        ::unlinkat(folderFd, name, 0);
    }
    ::close(fd);
}

} // namespace

std::string NewTemporaryName(const std::string& tag) {
    char token[kTokenDigits + 1];
    std::snprintf(token, sizeof token, "%016llx", newToken());
    return std::string(kPrefix) + tag + token + std::string(kSuffix);
}

int LockTemporary(int fd) {
    return setLock(fd, F_WRLCK);
}

bool NamesFile(int folderFd, const char* name, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void RemoveLeftoverTemporaries(const FolderHandle& folder, const std::string& tag) {
    if (!folder.isOpen()) {
        return;
    }
    const int listed = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const directory = listed < 0 ? nullptr : ::fdopendir(listed);
    if (directory == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (isTemporaryOf(entry->d_name, tag)) {
            removeIfUnlocked(folder.descriptor(), entry->d_name);
        }
    }
    ::closedir(directory);
}
