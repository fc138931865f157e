// One folder of a walk as it is listed: its directory as typed (no trailing separator)
// and its entries in listing order, "." and ".." included. Starting the listing prints the
// folder's "SourceFileNames=" line; the entries are read at the first call of next().
#pragma once

#include "filesystem/WFileFinder.h"
#include "foundation/Object.h"
#include "foundation/WString.h"
#include "platform/WinTypes.h"

namespace Korin {

class ListedFolder : public Object {
public:
    // extension: the one ending listed, or empty for every entry.
    ListedFolder(const WString& directory, const wchar_t* extension);

    const WString& getDirectory() const { return directory; }
    // directory + separator + name, and a trailing separator for a folder.
    static WString join(const WString& directory, const wchar_t* name, bool asFolder);
    WString pathOf(const wchar_t* name, bool asFolder) const {
        return join(directory, name, asFolder);
    }
    bool next(WIN32_FIND_DATAW& data);

    static bool isDotEntry(const wchar_t* name);
    static bool isFolder(const WIN32_FIND_DATAW& data);

private:
    WString directory;
    WFileFinder finder;
    bool started = false;
};

} // namespace Korin
