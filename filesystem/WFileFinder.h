// Lists the entries of one directory through the system's file search, one at a time.
// Owns the search handle and closes it when the search ends or the finder is destroyed;
// can be moved, not copied. Throws OutOfMemoryException when the pattern cannot be kept.
#pragma once

#include "FolderHandle.h"
#include "Object.h"
#include "WString.h"
#include "WinTypes.h"

namespace Korin {

class WFileFinder : public Object {
public:
    // Keeps a copy of the pattern; no search is opened yet.
    explicit WFileFinder(const wchar_t* pattern);
    ~WFileFinder() override;

    WFileFinder(const WFileFinder&) = delete;
    WFileFinder& operator=(const WFileFinder&) = delete;
    // The moved-from finder is left closed.
    WFileFinder(WFileFinder&& other);
    WFileFinder& operator=(WFileFinder&& other);

    // Starts the search from its first entry, closing one that is open.
    bool getFirst(WIN32_FIND_DATAW& data);
    // The same, reading the folder through its handle when it is open.
    bool getFirst(const FolderHandle& folder, WIN32_FIND_DATAW& data);
    // False, without asking the system, when no search is open; the search closes at the
    // first entry that cannot be delivered.
    bool getNext(WIN32_FIND_DATAW& data);

private:
    void close();

    HANDLE handle;
    WString pattern;
};

} // namespace Korin
