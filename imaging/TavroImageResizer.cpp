#include "imaging/TavroImageResizer.h"

#include "filesystem/Folder.h"
#include "filesystem/WFileFindData.h"
#include "filesystem/WFileFinder.h"
#include "foundation/Exception.h"
#include "platform/Console.h"
#include "platform/FileServices.h"

#include <cwchar>

namespace Korin {
namespace {

// directory + "/*." + ("*" or the extension): every entry of the folder.
WString searchPattern(const WString& directory, const WString& extension) {
    WString pattern(L"/*.");
    pattern = pattern.append(extension.getLength() == 0 ? L"*" : extension.getContents());
    WString search(directory);
    search = search.append(pattern.getContents());
    return search;
}

WString joinPath(const wchar_t* directory, const wchar_t* name, bool asFolder) {
    WString path(directory);
    path.append(PATH_SEPARATOR_TEXT);
    path.append(name);
    if (asFolder) {
        path.append(PATH_SEPARATOR_TEXT);
    }
    return path;
}

bool isDotEntry(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Lists one folder and sums the step over its subfolders, walked here in order. Each
// file's step becomes a job of the run, holding its own copy of the step, since it may
// end after this folder's call has returned; its count reaches the run's total and its
// lines still appear in listing order.
template <typename EntryStep>
int sumOverEntries(OrderedJobs::Batch& fileJobs, const WString& pattern, const EntryStep& step) {
    Console::wprintf(L"SourceFileNames=%ls\n", pattern.getContents());
    WFileFinder finder(pattern.getContents());
    WIN32_FIND_DATAW data;
    int total = 0;
    if (finder.getFirst(data)) {
        do {
            if (WFileFindData(data).isDirectory()) {
                total += step(data);
            } else {
                fileJobs.submit([step, data] { return step(data); });
            }
        } while (finder.getNext(data));
    }
    return total;
}

} // namespace

TavroImageResizer::WalkScope::WalkScope(TavroImageResizer& resizer) : resizer(resizer) {
    if (resizer.walk == nullptr) {
        resizer.walk = std::make_unique<OrderedJobs::Walk>(resizer.jobs);
        resizer.fileJobs = std::make_unique<OrderedJobs::Batch>(resizer.jobs);
        outermost = true;
    }
}

TavroImageResizer::WalkScope::~WalkScope() {
    if (outermost) {
        // Every job has ended before the guard goes and the last lines are written.
        resizer.fileJobs.reset();
        resizer.setTreeGuard(nullptr);
        resizer.runGuard.reset();
        resizer.walk.reset();
    }
}

int TavroImageResizer::WalkScope::total(int listed) {
    return outermost ? listed + resizer.fileJobs->total() : listed;
}

int TavroImageResizer::queryImageSizes(const wchar_t* folder) {
    WalkScope walkScope(*this);
    const Folder imageFolder(folder);
    if (!imageFolder.exists()) {
        throw Exception(0, L"Exception: Not found an imageFolder: %ls", folder);
    }
    const WString directory(imageFolder.getDirectory());
    const WString extension(imageFolder.getExtension());
    return walkScope.total(sumOverEntries(*fileJobs, searchPattern(directory, extension),
                                          [this, directory](const WIN32_FIND_DATAW& data) {
                                              return queryEntry(directory.getContents(), data);
                                          }));
}

int TavroImageResizer::queryEntry(const wchar_t* directory, const WIN32_FIND_DATAW& data) {
    const WFileFindData entry(data);
    if (entry.isDirectory()) {
        if (isDotEntry(data.cFileName)) {
            return 0;
        }
        return queryImageSizes(joinPath(directory, data.cFileName, true).getContents());
    }
    try {
        getFormatName(data.cFileName);
        const WString path = joinPath(directory, data.cFileName, false);
        int width = 0;
        int height = 0;
        if (getImageSize(path.getContents(), width, height)) {
            Console::wprintf(L"ImageFile: '%ls'  width = %d height = %d.\n", path.getContents(),
                             width, height);
            return 1;
        }
    } catch (Exception&) {
        // A file that is not an image of a known ending is passed over silently.
    }
    return 0;
}

int TavroImageResizer::resizeFolder(const wchar_t* imageFolder, const wchar_t* saveFolder,
                                    const wchar_t* resizeParam) {
    WalkScope walkScope(*this);
    const Folder image(imageFolder);
    const Folder save(saveFolder);
    if (!image.exists()) {
        throw Exception(0, L"Exception: Not found an imageFolder: %ls", imageFolder);
    }
    if (!save.exists() && !save.createDirectories(nullptr)) {
        throw Exception(0, L"Exception: Failed to create a saveFolder: %ls", saveFolder);
    }
    // The outermost call knows the run's two trees; the guard needs the save folder to
    // exist, so it is made once the first listing has created it.
    if (runGuard == nullptr) {
        runGuard = std::make_unique<TreeGuard>(imageFolder, saveFolder);
        setTreeGuard(runGuard.get());
    }
    const WString imageDirectory(image.getDirectory());
    const WString extension(image.getExtension());
    const WString saveDirectory(save.getDirectory());
    return walkScope.total(sumOverEntries(
        *fileJobs, searchPattern(imageDirectory, extension),
        [this, imageDirectory, saveDirectory, resizeParam](const WIN32_FIND_DATAW& data) {
            return resizeEntry(imageDirectory.getContents(), saveDirectory.getContents(), data,
                               resizeParam);
        }));
}

int TavroImageResizer::resizeEntry(const wchar_t* imageDirectory, const wchar_t* saveDirectory,
                                   const WIN32_FIND_DATAW& data, const wchar_t* resizeParam) {
    const WFileFindData entry(data);
    if (entry.isDirectory()) {
        if (isDotEntry(data.cFileName)) {
            return 0;
        }
        const WString imageSubfolder = joinPath(imageDirectory, data.cFileName, true);
        // Through a directory link the image tree can reach the save tree; walking it
        // would mirror the save tree into itself.
        if (runGuard != nullptr && !runGuard->mayWalk(imageSubfolder.getContents())) {
            return 0;
        }
        const WString saveSubfolder = joinPath(saveDirectory, data.cFileName, true);
        return resizeFolder(imageSubfolder.getContents(), saveSubfolder.getContents(), resizeParam);
    }
    try {
        getFormatName(data.cFileName);
        const WString source = joinPath(imageDirectory, data.cFileName, false);
        const WString destination = joinPath(saveDirectory, data.cFileName, false);
        if (resizeFile(source.getContents(), destination.getContents(), resizeParam)) {
            return 1;
        }
    } catch (Exception&) {
        // A file of no known ending, or a parameter that cannot be used, only keeps this
        // file out of the count.
    }
    return 0;
}

} // namespace Korin
