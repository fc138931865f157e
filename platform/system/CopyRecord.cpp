/*
 * Stamps a source file with its size and modification time, and keeps a short record in an
 * extended attribute of a copy. Writing uses a descriptor the caller has open, while reading opens
 * the copy by name within a folder and closes it again.
 */
#include "CopyRecord.h"

#include "TextCodec.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char* kAttribute = "user.tavro.source";
// Far above any record made here (version, sizes and the parameter as typed).
constexpr std::size_t kMaximumRecord = 4096;

} // namespace

BOOL GetFileStamp(const WCHAR* path, FileStamp& stamp) {
    if (path == nullptr) {
        return FALSE;
    }
    struct stat status {};
    if (::stat(TextCodec::encodeUtf8(path).c_str(), &status) != 0) {
        return FALSE;
    }
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    // Joins both parts into one count: 5 seconds and 20 nanoseconds give 5000000020.
    stamp.modifiedNanoseconds =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return TRUE;
}

BOOL WriteCopyRecord(int fd, const std::string& record) {
    // A record above 4096 bytes would not fit the buffer in ReadCopyRecord, and the copy would
    // read as having none.
    if (fd < 0 || record.empty() || record.size() > kMaximumRecord) {
        return FALSE;
    }
    return ::fsetxattr(fd, kAttribute, record.data(), record.size(), 0) == 0 ? TRUE : FALSE;
}

std::string ReadCopyRecord(const FolderHandle& folder, const WCHAR* name) {
    if (!folder.isOpen() || name == nullptr) {
        return {};
    }
    const std::string bytes = TextCodec::encodeUtf8(name);
    // O_NOFOLLOW guards only the last part of a path, so a slash could lead through a link or out
    // of the folder.
    if (bytes.empty() || bytes.find('/') != std::string::npos) {
        return {};
    }
    // O_NONBLOCK: a pipe or device under the copy's name never holds the walk up.
    const int fd = ::openat(folder.descriptor(), bytes.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    std::string record;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[kMaximumRecord];
        const ssize_t length = ::fgetxattr(fd, kAttribute, buffer, sizeof buffer);
        if (length > 0) {
            record.assign(buffer, static_cast<std::size_t>(length));
        }
    }
    ::close(fd);
    return record;
}
