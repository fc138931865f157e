// One folder of a walk as it is listed: its directory as typed (no trailing separator)
// and its entries in listing order, "." and ".." included. Starting the listing prints the
// folder's "SourceFileNames=" line; the entries are read at the first call of next().
#pragma once

#include "FolderHandle.h"
#include "Object.h"
#include "WFileFinder.h"
#include "WString.h"
#include "WinTypes.h"

namespace Korin {

class ListedFolder : public Object {
public:
    // extension: the one ending listed, or empty for every entry. The folder is read
    // through its handle, or by its path when the handle is closed.
    ListedFolder(const WString& directory, const wchar_t* extension, FolderHandle folder);

    const WString& getDirectory() const { return directory; }
    const FolderHandle& getFolder() const { return folder; }
    // directory + separator + name, and a trailing separator for a folder.
    static WString join(const WString& directory, const wchar_t* name, bool asFolder);
    WString pathOf(const wchar_t* name, bool asFolder) const {
        return join(directory, name, asFolder);
    }
    bool next(WIN32_FIND_DATAW& data);

    // The folder a directory part names: the root for the empty part before a leading
    // separator.
    static FolderHandle openDirectory(const wchar_t* directory);
    // Throws the walk's Exception when nothing of the folder's name (it ends with the
    // separator) exists.
    static void requireFound(const wchar_t* folder);
    static bool isDotEntry(const wchar_t* name);
    static bool isFolder(const WIN32_FIND_DATAW& data);

private:
    WString directory;
    FolderHandle folder;
    WFileFinder finder;
    bool started = false;
};

} // namespace Korin
