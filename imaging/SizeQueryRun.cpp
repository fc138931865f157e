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
    try {
        while (!folders.empty()) {
            if (folders.back().next(data)) {
                visit(data);
            } else {
                chain.leave(folders.back().getFolder());
                folders.pop_back();
            }
        }
    } catch (...) {
        // The images listed before the failure are still printed.
        submit();
        throw;
    }
    submit();
    return fileJobs.total();
}

void SizeQueryRun::visit(const WIN32_FIND_DATAW& data) {
    if (!ListedFolder::isFolder(data)) {
        add(data.cFileName);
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
        add(name);
        return;
    }
    // The subfolder's lines come before those of the images listed after it.
    submit();
    if (!folder.isOpen()) {
        ListedFolder::requireFound(parent.pathOf(name, true).getContents());
    }
    chain.enter(folder);
    folders.emplace_back(parent.pathOf(name, false), L"", std::move(folder));
}

// Up to this many consecutive images go to one job: enough that a round trip to a worker
// costs little beside the header reads, few enough that a small tree still keeps every
// worker busy.
constexpr std::size_t kImagesPerJob = 16;

void SizeQueryRun::add(const wchar_t* name) {
    if (resizer.findFormatName(name) == nullptr) {
        return;
    }
    gathered.push_back(folders.back().pathOf(name, false).getContents());
    if (gathered.size() == kImagesPerJob) {
        submit();
    }
}

// The job holds its own copies, since it may run after the folder's listing has ended.
void SizeQueryRun::submit() {
    if (gathered.empty()) {
        return;
    }
    fileJobs.submit([this, paths = std::move(gathered)] { return queryFiles(workers, paths); });
    gathered.clear();
}

int SizeQueryRun::queryFile(const ImageResizer& resizer, const FileWorkers& workers,
                            const wchar_t* path) {
    // A file that is not an image of a known ending is passed over silently. The text
    // after the path's last dot is the name's ending, or holds a separator and is none.
    if (path == nullptr || resizer.findFormatName(path) == nullptr) {
        return 0;
    }
    return queryFiles(workers, {path});
}

int SizeQueryRun::queryFiles(const FileWorkers& workers, const std::vector<std::wstring>& paths) {
    const std::vector<FileWorkers::ImageSize> sizes = workers.getImageSizes(paths);
    int found = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (sizes[i].found) {
            Console::wprintf(L"ImageFile: '%ls'  width = %d height = %d.\n", paths[i].c_str(),
                             sizes[i].width, sizes[i].height);
            ++found;
        }
    }
    return found;
}

} // namespace Korin
