/*
 * Lists one folder for a walk by joining a printed search pattern, an open folder handle and a
 * finder that reads the entries. Construction prints the pattern; the first next() starts the
 * search through the handle and later calls continue it. The static helpers build paths and
 * classify entries without needing a listing.
 */
#include "ListedFolder.h"

#include "Console.h"
#include "Exception.h"
#include "FailureReport.h"
#include "FileServices.h"
#include "Folder.h"
#include "WFileFindData.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <utility>

namespace Korin {
namespace {

// directory + "/*." + ("*" or the extension), printed as the listing starts.
WString printedPattern(const WString& directory, const wchar_t* extension) {
    WString pattern(directory);
    pattern.append(L"/*.");
    pattern.append(*extension == L'\0' ? L"*" : extension);
    Console::wprintf(L"SourceFileNames=%ls\n", pattern.getContents());
    return pattern;
}

} // namespace

// The pattern is printed from finder's initialiser, so the line appears even if next() is never
// called.
ListedFolder::ListedFolder(const WString& directory, const wchar_t* extension, FolderHandle folder)
    : directory(directory), folder(std::move(folder)),
      finder(printedPattern(directory, extension).getContents()) {}

// The separator is added even after an empty directory, which gives a path from the root.
WString ListedFolder::join(const WString& directory, const wchar_t* name, bool asFolder) {
    WString path(directory);
    path.append(PATH_SEPARATOR_TEXT);
    path.append(name);
    if (asFolder) {
        path.append(PATH_SEPARATOR_TEXT);
    }
    return path;
}

// A folder that cannot be read lists nothing, as the file search finds nothing; only the
// lack of descriptors, which the user can change, is named.
bool ListedFolder::next(WIN32_FIND_DATAW& data) {
    if (!started) {
        started = true;
        // Cleared first so that an older error is not taken for this search's. EMFILE is the
        // process's descriptor limit, ENFILE the system's.
        errno = 0;
        const bool found = finder.getFirst(folder, data);
        if (!found && (errno == EMFILE || errno == ENFILE)) {
            FailureReport::file(pathOf(L"", false).getContents(), std::strerror(errno));
        }
        return found;
    }
    return finder.getNext(data);
}

FolderHandle ListedFolder::openDirectory(const wchar_t* directory) {
    return FolderHandle::open(*directory == L'\0' ? PATH_SEPARATOR_TEXT : directory);
}

void ListedFolder::requireFound(const wchar_t* folder) {
    if (!Folder(folder).exists()) {
        throw Exception(0, L"Exception: Not found an imageFolder: %ls", folder);
    }
}

bool ListedFolder::isDotEntry(const wchar_t* name) {
    // Whole names are compared, so ".git" is an ordinary entry.
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

bool ListedFolder::isFolder(const WIN32_FIND_DATAW& data) {
    return WFileFindData(data).isDirectory();
}

} // namespace Korin
