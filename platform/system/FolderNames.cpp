/*
 * Reads a folder's names through a second, readable descriptor and appends them to the caller's
 * vector, asking the system for the kind only where the directory entry does not settle it.
 */
#include "FolderNames.h"

#include "TextCodec.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isFolderEntry(int directoryFd, const dirent& found) {
    if (found.d_type == DT_DIR) {
        return true;
    }
    if (found.d_type != DT_LNK && found.d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat target {};
    // Flags of 0 follow a link, so a link to a folder counts as one and a dangling link does not.
    return ::fstatat(directoryFd, found.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

} // namespace

bool FolderNames::read(const FolderHandle& folder, std::vector<Entry>& entries) {
    if (!folder.isOpen()) {
        return false;
    }
    // A path-only descriptor cannot be read from, so "." is opened afresh through it.
    const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (stream == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // calls made for the previous entry may have set it.
        errno = 0;
        const dirent* found = ::readdir(stream);
        if (found == nullptr) {
            complete = errno == 0;
            break;
        }
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) {
            continue;
        }
        entries.push_back(
            Entry{TextCodec::decodeUtf8(found->d_name), isFolderEntry(::dirfd(stream), *found)});
    }
    ::closedir(stream);
    return complete;
}
