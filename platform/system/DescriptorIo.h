// Writing, reading and seeking on a descriptor the caller owns, retried when a signal
// interrupts them.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all size bytes; 0, or the errno of the failed write (ENOSPC when the system
// accepts no more bytes without an error).
int writeAll(int fd, const void* data, std::size_t size);

// Reads up to size bytes at the current position; the count read, or -1 with errno set.
std::int64_t readSome(int fd, void* buffer, std::size_t size);

// Moves the position as lseek does (whence SEEK_SET, SEEK_CUR or SEEK_END); the new
// position, or -1 with errno set.
std::int64_t seek(int fd, std::int64_t offset, int whence);
