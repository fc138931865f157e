// A file opened for reading by path, without blocking on a FIFO or device of that name.
// Owns the descriptor and closes it when destroyed; cannot be copied. Failures come back
// as errno values (0 for success). Throws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class ReadableFile {
public:
    enum class Kind { Regular, Directory, Other };

    ReadableFile() = default;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // path is in file-system bytes. Also learns the file's kind and size.
    int open(const char* path);
    // True when the process may read path, without opening it.
    static bool isReadable(const char* path);

    int descriptor() const { return fd; }
    Kind kind() const { return fileKind; }
    std::uint64_t size() const { return fileSize; }

    // Reads up to size bytes from offset, fewer only at the end of the file; the count
    // read, or -1 with errno set.
    std::int64_t readAt(void* buffer, std::size_t size, std::uint64_t offset) const;

private:
    int fd = -1;
    Kind fileKind = Kind::Other;
    std::uint64_t fileSize = 0;
};
