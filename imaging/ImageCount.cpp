#include "ImageCount.h"

#include "FileServices.h"
#include "Folder.h"
#include "FolderChain.h"
#include "ListedFolder.h"
#include "WFileFinder.h"

#include <string>
#include <vector>

namespace Korin {
namespace {

struct Level {
    FolderHandle folder;
    // The folder's path below the image folder, with a trailing separator; empty for it.
    std::wstring relative;
    WFileFinder finder;
    bool started = false;
};

// As the walk's listing: directory + "/*." + ("*" or the extension).
WString patternOf(const wchar_t* directory, const wchar_t* extension) {
    WString pattern(directory);
    pattern.append(L"/*.");
    pattern.append(*extension == L'\0' ? L"*" : extension);
    return pattern;
}

} // namespace

// Folders are told as the walk's listing tells them; a link back up the walk is no folder.
int ImageCount::count(const ImageTransformer& formats, const wchar_t* imageFolder,
                      const std::optional<Shard>& shard) {
    const Folder image(imageFolder);
    FolderHandle root = ListedFolder::openDirectory(image.getDirectory());
    if (!root.isOpen()) {
        return 0;
    }
    // The directory as typed with its separator, to which the levels' paths are added.
    const std::wstring directory = std::wstring(image.getDirectory()) + PATH_SEPARATOR_TEXT;
    FolderChain chain;
    chain.enter(root);
    std::vector<Level> levels;
    levels.push_back(
        Level{std::move(root), std::wstring(),
              WFileFinder(patternOf(image.getDirectory(), image.getExtension()).getContents())});
    int images = 0;
    WIN32_FIND_DATAW data;
    while (!levels.empty()) {
        Level& level = levels.back();
        const bool found =
            level.started ? level.finder.getNext(data) : level.finder.getFirst(level.folder, data);
        level.started = true;
        if (!found) {
            chain.leave(level.folder);
            levels.pop_back();
            continue;
        }
        const wchar_t* const name = data.cFileName;
        if (ListedFolder::isFolder(data)) {
            if (ListedFolder::isDotEntry(name)) {
                continue;
            }
            bool isLink = false;
            FolderHandle folder = level.folder.openSubfolder(name, isLink);
            if (folder.isOpen() && !chain.contains(folder)) {
                chain.enter(folder);
                std::wstring relative = level.relative + name + PATH_SEPARATOR_TEXT;
                // The search reads the folder through its handle; the path in the pattern
                // serves its check for links back up the tree.
                const std::wstring path = directory + relative.substr(0, relative.size() - 1);
                const WString pattern = patternOf(path.c_str(), L"");
                levels.push_back(Level{std::move(folder), std::move(relative),
                                       WFileFinder(pattern.getContents())});
                continue;
            }
        }
        if (formats.findFormatName(name) != nullptr &&
            (!shard || shard->owns(levels.back().relative + name))) {
            ++images;
        }
    }
    return images;
}

} // namespace Korin
