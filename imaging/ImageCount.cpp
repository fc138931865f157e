#include "ImageCount.h"

#include "FileServices.h"
#include "Folder.h"
#include "FolderChain.h"
#include "FolderNames.h"
#include "ListedFolder.h"

#include <string>
#include <vector>

namespace Korin {
namespace {

struct Level {
    FolderHandle folder;
    // The folder's path below the image folder, with a trailing separator; empty for it.
    std::wstring relative;
    std::vector<FolderNames::Entry> entries;
    std::size_t next = 0;
};

Level levelOf(FolderHandle folder, std::wstring relative) {
    Level level{std::move(folder), std::move(relative), {}, 0};
    FolderNames::read(level.folder, level.entries);
    return level;
}

} // namespace

// A folder is entered once along any path: a link back up the tree is no folder, as the
// walk's listing tells it.
int ImageCount::count(const ImageTransformer& formats, const wchar_t* imageFolder,
                      const std::optional<Shard>& shard) {
    FolderHandle root = ListedFolder::openDirectory(Folder(imageFolder).getDirectory());
    if (!root.isOpen()) {
        return 0;
    }
    FolderChain chain;
    chain.enter(root);
    std::vector<Level> levels;
    levels.push_back(levelOf(std::move(root), std::wstring()));
    int images = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            chain.leave(level.folder);
            levels.pop_back();
            continue;
        }
        const FolderNames::Entry& entry = level.entries[level.next++];
        const wchar_t* const name = entry.name.c_str();
        if (entry.isFolder) {
            bool isLink = false;
            FolderHandle folder = level.folder.openSubfolder(name, isLink);
            if (folder.isOpen() && !chain.contains(folder)) {
                chain.enter(folder);
                std::wstring relative = level.relative + name + PATH_SEPARATOR_TEXT;
                levels.push_back(levelOf(std::move(folder), std::move(relative)));
                continue;
            }
        }
        if (formats.findFormatName(name) != nullptr &&
            (!shard || shard->owns(level.relative + name))) {
            ++images;
        }
    }
    return images;
}

} // namespace Korin
