/*
 * Wraps a search handle for which INVALID_HANDLE_VALUE means that no search is open. Both
 * getFirst() forms replace the handle, getNext() advances it, and close() resets it after closing,
 * so a second close or the destructor finds nothing left to do.
 */
#include "WFileFinder.h"

#include "FileServices.h"

#include <cstring>

namespace Korin {

WFileFinder::WFileFinder(const wchar_t* pattern) : handle(INVALID_HANDLE_VALUE), pattern(pattern) {}

WFileFinder::~WFileFinder() {
    close();
}

// The pattern is copied before the handle changes hands, so a failed copy leaves the
// search with the other finder.
WFileFinder::WFileFinder(WFileFinder&& other)
    : Object(other), handle(other.handle), pattern(other.pattern) {
    other.handle = INVALID_HANDLE_VALUE;
}

WFileFinder& WFileFinder::operator=(WFileFinder&& other) {
    if (this != &other) {
        // Copied first: if this throws, both finders still hold their own searches.
        pattern = other.pattern;
        close();
        handle = other.handle;
        other.handle = INVALID_HANDLE_VALUE;
    }
    return *this;
}

bool WFileFinder::getFirst(WIN32_FIND_DATAW& data) {
    return getFirst(FolderHandle(), data);
}

bool WFileFinder::getFirst(const FolderHandle& folder, WIN32_FIND_DATAW& data) {
    close();
    std::memset(&data, 0, sizeof data);
    handle = FindFirstFileInFolderW(folder, pattern.getContents(), &data);
    return handle != INVALID_HANDLE_VALUE;
}

bool WFileFinder::getNext(WIN32_FIND_DATAW& data) {
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::memset(&data, 0, sizeof data);
    if (FindNextFileW(handle, &data) == FALSE) {
        // Closes on any failure, so further calls return false at the test above.
        close();
        return false;
    }
    return true;
}

void WFileFinder::close() {
    if (handle != INVALID_HANDLE_VALUE) {
        FindClose(handle);
        handle = INVALID_HANDLE_VALUE;
    }
}

} // namespace Korin
