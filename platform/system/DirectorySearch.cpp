#include "FileServices.h"

#include "AsciiCase.h"
#include "FolderHandle.h"
#include "PathParts.h"
#include "RealPath.h"
#include "TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct FoundEntry {
    std::wstring name;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    std::uint64_t size = 0;
};

// What a search handle points to: the whole listing, read and sorted when it was opened.
struct DirectorySearch {
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// Handles that are open, so that a closed or foreign handle is refused instead of used.
class OpenSearches {
public:
    void add(DirectorySearch* search) {
        const std::lock_guard<std::mutex> hold(lock);
        searches.insert(search);
    }
    bool contains(HANDLE handle) {
        const std::lock_guard<std::mutex> hold(lock);
        return searches.count(static_cast<DirectorySearch*>(handle)) != 0;
    }
    bool remove(HANDLE handle) {
        const std::lock_guard<std::mutex> hold(lock);
        return searches.erase(static_cast<DirectorySearch*>(handle)) != 0;
    }

private:
    std::mutex lock;
    std::unordered_set<DirectorySearch*> searches;
};

OpenSearches& openSearches() {
    static OpenSearches searches;
    return searches;
}

// The directory that "dir/*.*" or "dir/*" lists: the current one when no directory is
// given, the root for "/*". False for any other pattern.
bool listedDirectory(const std::wstring& pattern, std::wstring& directory) {
    const std::wstring wildcard = lastPartOf(pattern);
    if (wildcard != L"*" && wildcard != L"*.*") {
        return false;
    }
    directory = folderOf(pattern);
    return true;
}

// The real paths of the listed directory and of every leading part of it as given
// ("a", "a/b", "a/b/d" for "a/b/d"; the root too for an absolute path). A link to one of
// them leads back up the walk.
std::vector<std::string> leadingRealPaths(const std::string& directory) {
    std::vector<std::string> realPaths;
    for (std::size_t end = 0; end <= directory.size(); ++end) {
        if (end != directory.size() && directory[end] != '/') {
            continue;
        }
        const std::string prefix = end == 0 ? std::string("/") : directory.substr(0, end);
        std::string resolved;
        if (realPathOf(prefix, resolved)) {
            realPaths.push_back(resolved);
        }
    }
    return realPaths;
}

class LoopCheck {
public:
    explicit LoopCheck(const std::string& directory) : directory(directory) {}

    bool leadsBack(const char* linkName) {
        if (!ancestorsKnown) {
            ancestors = leadingRealPaths(directory);
            ancestorsKnown = true;
        }
        std::string target;
        if (!realPathOf(directory + "/" + linkName, target)) {
            return false;
        }
        return std::find(ancestors.begin(), ancestors.end(), target) != ancestors.end();
    }

private:
    std::string directory;
    std::vector<std::string> ancestors;
    bool ancestorsKnown = false;
};

// Links are followed; an entry whose target cannot be reached (a dangling link) is a plain
// file, and a link back to the listed directory or above it is never a directory.
FoundEntry describe(int directoryFd, const char* name, LoopCheck& loopCheck) {
    FoundEntry entry;
    entry.name = TextCodec::decodeUtf8(name);
    struct stat target {};
    if (fstatat(directoryFd, name, &target, 0) != 0) {
        return entry;
    }
    if (!S_ISDIR(target.st_mode)) {
        entry.size = static_cast<std::uint64_t>(target.st_size);
        return entry;
    }
    struct stat self {};
    if (fstatat(directoryFd, name, &self, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(self.st_mode) &&
        loopCheck.leadsBack(name)) {
        return entry;
    }
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return entry;
}

bool listedBefore(const FoundEntry& a, const FoundEntry& b) {
    const std::strong_ordering folded = std::lexicographical_compare_three_way(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](wchar_t x, wchar_t y) { return foldAscii(x) <=> foldAscii(y); });
    if (folded != 0) {
        return folded < 0;
    }
    return a.name < b.name;
}

struct DirectoryCloser {
    void operator()(DIR* stream) const { closedir(stream); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// The directory is read through folderFd when it is open, by its path otherwise; the
// path still names it for the loop check.
DirectoryStream openStream(const std::string& directory, int folderFd) {
    if (folderFd < 0) {
        return DirectoryStream(opendir(directory.c_str()));
    }
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
    if (stream == nullptr && fd >= 0) {
        close(fd);
    }
    return DirectoryStream(stream);
}

bool readDirectory(const std::wstring& directory, int folderFd, std::vector<FoundEntry>& entries) {
    const std::string bytes = TextCodec::encodeUtf8(directory);
    const DirectoryStream stream = openStream(bytes, folderFd);
    if (stream == nullptr) {
        return false;
    }
    LoopCheck loopCheck(bytes);
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* found = readdir(stream.get());
        if (found == nullptr) {
            complete = errno == 0;
            break;
        }
        FoundEntry entry = describe(dirfd(stream.get()), found->d_name, loopCheck);
        // cFileName holds MAX_PATH - 1 characters; a longer name cannot be delivered whole.
        if (entry.name.size() < MAX_PATH) {
            entries.push_back(std::move(entry));
        }
    }
    return complete;
}

void fill(const FoundEntry& entry, WIN32_FIND_DATAW* data) {
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = entry.attributes;
    data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    entry.name.copy(data->cFileName, entry.name.size());
    data->cFileName[entry.name.size()] = L'\0';
}

HANDLE findFirst(const WCHAR* fileName, int folderFd, WIN32_FIND_DATAW* findFileData) {
    if (fileName == nullptr || findFileData == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    std::wstring directory;
    if (!listedDirectory(fileName, directory)) {
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<DirectorySearch>();
    if (!readDirectory(directory, folderFd, search->entries) || search->entries.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->entries.begin(), search->entries.end(), listedBefore);
    fill(search->entries[0], findFileData);
    search->next = 1;
    openSearches().add(search.get());
    return search.release();
}

} // namespace

HANDLE FindFirstFileW(const WCHAR* fileName, WIN32_FIND_DATAW* findFileData) {
    return findFirst(fileName, -1, findFileData);
}

HANDLE FindFirstFileInFolderW(const FolderHandle& folder, const WCHAR* fileName,
                              WIN32_FIND_DATAW* findFileData) {
    return findFirst(fileName, folder.descriptor(), findFileData);
}

BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findFileData) {
    if (findFileData == nullptr || !openSearches().contains(findFile)) {
        return FALSE;
    }
    auto* search = static_cast<DirectorySearch*>(findFile);
    if (search->next >= search->entries.size()) {
        return FALSE;
    }
    fill(search->entries[search->next], findFileData);
    ++search->next;
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    if (!openSearches().remove(findFile)) {
        return FALSE;
    }
    delete static_cast<DirectorySearch*>(findFile);
    return TRUE;
}
