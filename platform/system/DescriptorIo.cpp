/*
 * Wraps write, read and lseek; writeAll loops until all bytes are accepted, while readSome may
 * return fewer than asked.
 */
#include "DescriptorIo.h"

#include "RetryOnInterrupt.h"

#include <cerrno>
#include <unistd.h>

int writeAll(int fd, const void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A write may be partial: if 4 of 10 bytes are taken, the next pass sends the other 6.
        const ssize_t wrote = retryOnInterrupt(
            [&] { return ::write(fd, static_cast<const char*>(data) + done, size - done); });
        if (wrote <= 0) {
            return wrote < 0 ? errno : ENOSPC;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

std::int64_t readSome(int fd, void* buffer, std::size_t size) {
    return retryOnInterrupt([&] { return ::read(fd, buffer, size); });
}

std::int64_t seek(int fd, std::int64_t offset, int whence) {
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}
