#include "SizeQueryRun.h"

#include "Console.h"
#include "Folder.h"
#include "FolderHandle.h"

#include <utility>

namespace Korin {

SizeQueryRun::SizeQueryRun(const ImageResizer& resizer, OrderedJobs& jobs,
                           const FileWorkers& workers, const wchar_t* folder)
    : resizer(resizer), workers(workers), rootFolder(folder), walk(jobs), fileJobs(jobs) {
    raiseOpenFileLimit();
}

int SizeQueryRun::run() {
    ListedFolder::requireFound(rootFolder.getContents());
    const Folder imageFolder(rootFolder.getContents());
    folders.emplace_back(WString(imageFolder.getDirectory()), imageFolder.getExtension(),
                         ListedFolder::openDirectory(imageFolder.getDirectory()));
    chain.enter(folders.back().getFolder());
    WIN32_FIND_DATAW data;
    while (!folders.empty()) {
        if (folders.back().next(data)) {
            visit(data);
        } else {
            chain.leave(folders.back().getFolder());
            folders.pop_back();
        }
    }
    return fileJobs.total();
}

void SizeQueryRun::visit(const WIN32_FIND_DATAW& data) {
    if (!ListedFolder::isFolder(data)) {
        submit(data.cFileName);
    } else if (!ListedFolder::isDotEntry(data.cFileName)) {
        descend(data.cFileName);
    }
}

void SizeQueryRun::descend(const wchar_t* name) {
    const ListedFolder& parent = folders.back();
    bool isLink = false;
    FolderHandle folder = parent.getFolder().openSubfolder(name, isLink);
    if (chain.contains(folder)) {
        // A link back up the walk is no folder, as the listing reports one it resolves.
        submit(name);
        return;
    }
    if (!folder.isOpen()) {
        ListedFolder::requireFound(parent.pathOf(name, true).getContents());
    }
    chain.enter(folder);
    folders.emplace_back(parent.pathOf(name, false), L"", std::move(folder));
}

// The job holds its own copies, since it may run after the folder's listing has ended.
void SizeQueryRun::submit(const wchar_t* name) {
    fileJobs.submit([this, path = folders.back().pathOf(name, false)] {
        return queryFile(resizer, workers, path.getContents());
    });
}

int SizeQueryRun::queryFile(const ImageResizer& resizer, const FileWorkers& workers,
                            const wchar_t* path) {
    // A file that is not an image of a known ending is passed over silently. The text
    // after the path's last dot is the name's ending, or holds a separator and is none.
    if (resizer.findFormatName(path) == nullptr) {
        return 0;
    }
    int width = 0;
    int height = 0;
    if (!workers.getImageSize(path, width, height)) {
        return 0;
    }
    Console::wprintf(L"ImageFile: '%ls'  width = %d height = %d.\n", path, width, height);
    return 1;
}

} // namespace Korin
