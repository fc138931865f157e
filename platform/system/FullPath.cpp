/*
 * Builds full paths by text alone and tests whether a path is a directory. A relative name is
 * joined to the current directory, split at separators into a stack of segments, and put together
 * again; the disk is not asked whether the result exists.
 */
#include "FileServices.h"

#include "TextCodec.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool currentDirectory(std::wstring& directory) {
    std::vector<char> buffer(4096);
    // ERANGE means that the buffer is too small, so it is doubled until the path fits; any other
    // error gives up.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    directory = TextCodec::decodeUtf8(buffer.data());
    return true;
}

} // namespace

DWORD GetFullPathNameW(const WCHAR* fileName, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart) {
    if (fileName == nullptr || *fileName == L'\0') {
        return 0;
    }
    std::wstring path = fileName;
    if (path.front() != PATH_SEPARATOR) {
        std::wstring directory;
        if (!currentDirectory(directory)) {
            return 0;
        }
        path = directory + PATH_SEPARATOR + path;
    }
    // Noted before the split, which drops empty segments and with them the trailing separator.
    const bool trailingSeparator = path.back() == PATH_SEPARATOR;

    std::vector<std::wstring> segments;
    std::size_t start = 0;
    // In the directory /home/u, "../x/./y/" becomes "/home/u/../x/./y/"; ".." removes u, "." and
    // the empty parts are skipped, and home, x and y remain, giving "/home/x/y/". A ".." at the
    // top is ignored.
    while (start <= path.size()) {
        std::size_t end = path.find(PATH_SEPARATOR, start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        const std::wstring segment = path.substr(start, end - start);
        if (segment == L"..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }

    std::wstring full;
    std::size_t lastSegment = 1;
    for (const std::wstring& segment : segments) {
        full += PATH_SEPARATOR;
        lastSegment = full.size();
        full += segment;
    }
    if (segments.empty() || trailingSeparator) {
        full += PATH_SEPARATOR;
    }

    // "/home/x/y/" has 10 characters, so a bufferLength of 10 returns 11 and writes nothing, while
    // 11 is enough and returns 10. A result below bufferLength thus means success.
    if (buffer == nullptr || bufferLength <= full.size()) {
        return static_cast<DWORD>(full.size() + 1);
    }
    full.copy(buffer, full.size());
    buffer[full.size()] = L'\0';
    if (filePart != nullptr) {
        *filePart = full.back() == PATH_SEPARATOR ? nullptr : buffer + lastSegment;
    }
    return static_cast<DWORD>(full.size());
}

BOOL PathIsDirectoryW(const WCHAR* path) {
    if (path == nullptr) {
        return FALSE;
    }
    struct stat status {};
    const std::string bytes = TextCodec::encodeUtf8(path);
    return stat(bytes.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? TRUE : FALSE;
}
