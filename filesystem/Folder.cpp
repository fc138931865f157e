/*
 * Splits a path once, as plain text, and afterwards tests or creates its directory part only. A
 * last name without a separator after it counts as a file name, so with '/' the path "data/out"
 * creates "data" and "data/out/" creates both levels.
 */
#include "Folder.h"

#include "FileServices.h"

namespace Korin {
namespace {

bool hasAttributes(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool existsOrIsCreated(const std::wstring& path, SECURITY_ATTRIBUTES* attributes) {
    // A level that exists is not created again; a file of that name passes too.
    return hasAttributes(path) || CreateDirectoryW(path.c_str(), attributes) != FALSE;
}

} // namespace

Folder::Folder(const wchar_t* path) {
    // A null path is treated as an empty one and leaves all four parts empty.
    const std::wstring text = path == nullptr ? std::wstring() : std::wstring(path);
    const std::size_t separator = text.rfind(PATH_SEPARATOR);
    std::wstring name = text;
    if (separator != std::wstring::npos) {
        directory = text.substr(0, separator);
        name = text.substr(separator + 1);
    }
    fileName = name;
    // "b.tar.gz" gives the extension "gz" and the base name "b.tar"; ".cfg" gives an empty base
    // name.
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        extension = name.substr(dot + 1);
        name.resize(dot);
    }
    baseName = name;
}

bool Folder::exists() const {
    return directory.empty() || hasAttributes(directory);
}

bool Folder::createDirectories(SECURITY_ATTRIBUTES* attributes) const {
    if (directory.empty() || directory == L"." || directory == L"..") {
        return false;
    }
    if (hasAttributes(directory)) {
        return true;
    }
    // Existing prefixes such as "." and ".." are passed over, never created. The empty
    // prefix before a leading separator stands for the root, which always exists.
    for (std::size_t separator = directory.find(PATH_SEPARATOR); separator != std::wstring::npos;
         separator = directory.find(PATH_SEPARATOR, separator + 1)) {
        if (separator == 0) {
            continue;
        }
        if (!existsOrIsCreated(directory.substr(0, separator), attributes)) {
            return false;
        }
    }
    // The loop stops at separators, so for "a/b/c" it handles "a" and "a/b", and the last level is
    // left for here.
    return existsOrIsCreated(directory, attributes);
}

} // namespace Korin
