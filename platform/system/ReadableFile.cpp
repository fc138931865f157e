/*
 * open() takes the descriptor and records what fstat tells of it; readAt() then reads by explicit
 * offset with pread, so it neither uses nor moves the file position.
 */
#include "ReadableFile.h"

#include "RetryOnInterrupt.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReadableFile::~ReadableFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int ReadableFile::open(const char* path) {
    // An object can be reused: the file opened before is closed first.
    if (fd >= 0) {
        ::close(fd);
    }
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // The descriptor stays held after this failure, until the next open() or the destructor
        // closes it.
        return errno;
    }
    fileKind = S_ISREG(status.st_mode)   ? Kind::Regular
               : S_ISDIR(status.st_mode) ? Kind::Directory
                                         : Kind::Other;
    fileSize = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

bool ReadableFile::isReadable(const char* path) {
    return ::access(path, R_OK) == 0;
}

std::int64_t ReadableFile::readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = retryOnInterrupt([&] {
            return ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                           static_cast<off_t>(offset + done));
        });
        // An error part-way drops the count of bytes already read.
        if (got < 0) {
            return -1;
        }
        // End of file: 64 bytes asked for at offset 80 of a 100-byte file give 20.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}
