// An open folder: the handle that a save tree is created and written through, so that
// every step on one folder reaches the same folder whatever happens to its path meanwhile.
// Owns the descriptor (a path-only one, which needs no read permission); can be moved, not
// copied. Throws only std::bad_alloc.
#pragma once

#include "WinTypes.h"

#include <cstdint>

// Which folder a handle or path reaches, independent of the path it was reached by.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FolderIdentity&) const = default;
};

class FolderHandle {
public:
    // What openOrCreateSubfolder found under the name.
    enum class Outcome {
        Opened,    // a real folder, existing or created
        Link,      // a link of any kind, never followed
        NotFolder, // something else that is not a folder
        Failed,    // the folder is missing and cannot be created, or cannot be opened;
                   // errno holds the system's reason
    };

    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The folder a path names, links followed as typed. Closed when it cannot be opened.
    static FolderHandle open(const WCHAR* path);

    // Takes over the descriptor of an open folder, such as one received from another
    // process.
    static FolderHandle adopt(int descriptor) { return FolderHandle(descriptor); }

    // The folder that name (one path part) of this folder names, a link followed; isLink
    // tells whether the name is a link. Closed when it is no folder or cannot be opened.
    FolderHandle openSubfolder(const WCHAR* name, bool& isLink) const;

    // The subfolder name (one path part) of this folder, created with the default mode
    // when missing. A link under that name is never followed.
    Outcome openOrCreateSubfolder(const WCHAR* name, FolderHandle& subfolder) const;

    // True when root is this folder or a folder above it, found by walking up the real
    // parents, and when a parent on the way cannot be opened.
    bool liesIn(const FolderIdentity& root) const;

    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }
    const FolderIdentity& identity() const { return folderIdentity; }

private:
    explicit FolderHandle(int fd);
    void close();

    int fd = -1;
    FolderIdentity folderIdentity;
};

// A walk holds a handle for each folder level it is in: lets the process open as many
// files as the hard limit allows.
void raiseOpenFileLimit();
