// The entries of one open folder, unsorted and without "." and "..", each with whether it
// is a folder (a link followed), told by the kind the directory records where it can: a
// listing for counting, which asks the system about links and unknown kinds only.
// Throws nothing but std::bad_alloc.
#pragma once

#include "FolderHandle.h"

#include <string>
#include <vector>

class FolderNames {
public:
    struct Entry {
        std::wstring name;
        bool isFolder = false;
    };

    // False, with the entries read so far, when the folder cannot be read to its end.
    static bool read(const FolderHandle& folder, std::vector<Entry>& entries);
};
