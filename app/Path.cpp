/*
 * Checks and expands one folder name. The constructor refuses null before the String is built, so
 * the methods use the name without testing it; each of them reports failure by throwing.
 */
#include "Path.h"

#include "Exception.h"
#include "FileServices.h"

#include <vector>

namespace Korin {
namespace {

const wchar_t* requireName(const wchar_t* name) {
    if (name == nullptr) {
        throw Exception(0, L"Exception: Name parameter is NULL.");
    }
    return name;
}

} // namespace

Path::Path(const wchar_t* name) : name(requireName(name)) {}

bool Path::checkFolder() {
    if (!PathIsDirectoryW(name.getContents())) {
        throw Exception(0, L"Invalid folderName: '%ls' isn't directory,", name.getContents());
    }
    if (!name.endsWith(PATH_SEPARATOR_TEXT)) {
        throw Exception(0, L"Invalid folderName: '%ls' doesn't end with '%lc'", name.getContents(),
                        PATH_SEPARATOR);
    }
    return true;
}

String Path::getFullPath() {
    // A path longer than the usual buffer is asked for again with the size the system
    // reports, so it is kept whole.
    std::vector<wchar_t> buffer(4096);
    DWORD result = GetFullPathNameW(name.getContents(), static_cast<DWORD>(buffer.size()),
                                    buffer.data(), nullptr);
    // On success the result is the length without the terminator; when the buffer is too small it
    // is the size needed with it. A path of 5000 characters first gives 5001, then 5000 in a
    // buffer of 5001.
    if (result >= buffer.size()) {
        buffer.resize(result);
        result = GetFullPathNameW(name.getContents(), static_cast<DWORD>(buffer.size()),
                                  buffer.data(), nullptr);
    }
    if (result == 0 || result >= buffer.size()) {
        throw Exception(0, L"Exception: Failed to get a fullpath for '%ls'", name.getContents());
    }
    return String(buffer.data());
}

} // namespace Korin
