// A file written in place of a destination: an unnamed file in the destination's folder
// (a named temporary beside it where the file system has no unnamed files), put in place
// only by commit(). Owns the descriptor; a file never committed vanishes with its owner.
// Throws only std::bad_alloc; every other failure comes back as a status.
#pragma once

#include "platform/GdiplusTypes.h"

#include <string>

namespace Gdiplus {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    Status create(const std::string& destination);
    // Open for reading and writing, positioned at the start.
    int descriptor() const { return fd; }
    // Closes the complete file and gives it the destination's name, replacing any file
    // of that name in one step.
    Status commit();

private:
    void discard();

    std::string destinationPath;
    std::string temporaryPath; // the named temporary, or empty for an unnamed file
    int fd = -1;
};

} // namespace Gdiplus
