// The fuzzer's bytes as a ReadableFile without a file on disk: an anonymous memory file,
// opened again through its descriptor for each input, for the header readers and length
// checks that read through a descriptor. Owns the memory file.
#pragma once

#include "ReadableFile.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    MemoryFile() : fd(memfd_create("tavro-fuzz-input", MFD_CLOEXEC)) {}
    ~MemoryFile() { close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // file holds exactly the given bytes afterwards; false when they could not be written.
    bool hold(const std::uint8_t* data, std::size_t size, ReadableFile& file) const {
        if (fd < 0 || ftruncate(fd, 0) != 0) {
            return false;
        }
        std::size_t written = 0;
        while (written < size) {
            const ssize_t got =
                pwrite(fd, data + written, size - written, static_cast<off_t>(written));
            if (got <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(got);
        }
        return file.open(("/proc/self/fd/" + std::to_string(fd)).c_str()) == 0 &&
               file.size() == size;
    }

private:
    int fd;
};
