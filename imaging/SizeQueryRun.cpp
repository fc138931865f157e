#include "SizeQueryRun.h"

#include "Console.h"
#include "FailureReport.h"
#include "Folder.h"
#include "FolderHandle.h"

#include <cstdint>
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
        add(data);
    } else if (!ListedFolder::isDotEntry(data.cFileName)) {
        descend(data);
    }
}

void SizeQueryRun::descend(const WIN32_FIND_DATAW& data) {
    const wchar_t* name = data.cFileName;
    const ListedFolder& parent = folders.back();
    bool isLink = false;
    FolderHandle folder = parent.getFolder().openSubfolder(name, isLink);
    if (chain.contains(folder)) {
        // A link back up the walk is no folder, as the listing reports one it resolves.
        add(data);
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

// Consecutive images go to one job, up to a count and a sum of their sizes: enough that a
// round trip to a worker costs little beside the header reads, few enough that a small
// tree still keeps every worker busy. Some decoders read a whole file for its header, so
// a large file goes alone.
constexpr std::size_t kImagesPerJob = 16;
constexpr std::uint64_t kBytesPerJob = 1 << 20;

void SizeQueryRun::add(const WIN32_FIND_DATAW& data) {
    if (resizer.findFormatName(data.cFileName) == nullptr) {
        return;
    }
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (gatheredBytes + bytes > kBytesPerJob) {
        submit();
    }
    gathered.push_back(folders.back().pathOf(data.cFileName, false).getContents());
    ++queried;
    gatheredBytes += bytes;
    if (gathered.size() == kImagesPerJob || gatheredBytes >= kBytesPerJob) {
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
    gatheredBytes = 0;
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
        } else {
            FailureReport::file(paths[i].c_str(), sizes[i].reason);
        }
    }
    return found;
}

} // namespace Korin
