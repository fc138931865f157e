// A file written in place of a destination: an unnamed file in the destination's folder
// (a named temporary beside it where the file system has no unnamed files), put in place
// only by commit(). Every step goes through one handle of that folder, so a path changed
// meanwhile cannot send the file elsewhere. A named temporary is locked for as long as it
// exists, so no other run's cleanup removes it. Owns the descriptors; a file never
// committed vanishes with its owner. Throws only std::bad_alloc; every other failure comes
// back as an errno value (0 for success).
#pragma once

#include "CopyMarks.h"
#include "FolderHandle.h"

#include <string>

namespace Gdiplus {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The destination's folder is opened by path, links followed as typed.
    int create(const std::string& destination);
    // name is one path part; folder must stay open until the file is committed or gone.
    // The file carries the marks' record, where the file system keeps one, and its
    // temporaries their tag.
    int create(const FolderHandle& folder, const std::string& name, const CopyMarks& marks = {});
    // Open for reading and writing, positioned at the start.
    int descriptor() const { return fd; }
    // Closes the complete file and gives it the destination's name, replacing any file
    // of that name in one step. EBADF when no file was created.
    int commit();

    // For tests: every file is written as a named temporary, as on a file system without
    // unnamed files.
    static void useNamedTemporariesOnly(bool only);

private:
    int createIn(const FolderHandle& folder, const std::string& name);
    int createNamed();
    int lock();
    void discard();

    FolderHandle ownFolder; // the folder create(destination) opened
    int folderFd = -1;
    std::string destinationName;
    CopyMarks copyMarks;
    std::string temporaryName; // the named temporary, or empty for an unnamed file
    int fd = -1;
    // Another descriptor of fd's open file, which keeps the lock on the file once fd is
    // closed, until the temporary has its final name.
    int lockFd = -1;
};

} // namespace Gdiplus
