/*
 * Each call builds a run object on the stack, lets it walk its tree to the end and copies the
 * counts out before the object goes. The folder methods are the tree methods with only the main
 * count returned. The entry methods take one directory entry and either start such a walk for a
 * subfolder or work on the single file. The workers and jobs are members, shared by successive
 * walks.
 */
#include "TavroImageResizer.h"

#include "Exception.h"
#include "ListedFolder.h"
#include "ResizeRun.h"
#include "SizeQueryRun.h"

#include <algorithm>

namespace Korin {

// Zero has to be picked out first, since the minimum of 0 and the core count would be 0. With 8
// usable cores, 12 asks widthFor for 8, 3 for 3 and 0 for 8.
TavroImageResizer::TavroImageResizer(unsigned jobCount)
    : width(FileWorkers::widthFor(jobCount == 0 ? usableProcessorCount()
                                                : std::min(jobCount, usableProcessorCount()))) {}

int TavroImageResizer::queryImageSizes(const wchar_t* folder) {
    return queryTree(folder).found;
}

TavroImageResizer::QueryCounts TavroImageResizer::queryTree(const wchar_t* folder) {
    SizeQueryRun run(*this, jobs, workers, folder);
    // The walk itself counts the images, so images() is read only after run() has returned.
    const int found = run.run();
    return {found, run.images()};
}

int TavroImageResizer::queryEntry(const wchar_t* directory, const WIN32_FIND_DATAW& data) {
    const WString path =
        ListedFolder::join(WString(directory), data.cFileName, ListedFolder::isFolder(data));
    if (!ListedFolder::isFolder(data)) {
        return SizeQueryRun::queryFile(*this, workers, path.getContents());
    }
    // Walking a dot entry would lead back into the folder itself or its parent, so it counts as 0.
    return ListedFolder::isDotEntry(data.cFileName) ? 0 : queryImageSizes(path.getContents());
}

int TavroImageResizer::resizeFolder(const wchar_t* imageFolder, const wchar_t* saveFolder,
                                    const wchar_t* resizeParam) {
    return resizeTree(imageFolder, saveFolder, resizeParam, {}).done;
}

TavroImageResizer::ResizeCounts TavroImageResizer::resizeTree(const wchar_t* imageFolder,
                                                              const wchar_t* saveFolder,
                                                              const wchar_t* resizeParam,
                                                              const ResizeSettings& settings) {
    // resizeFolder also comes through here with default settings, so it passes default copy
    // options on.
    setCopyOptions(settings.copy);
    ResizeRun run(*this, jobs, workers, imageFolder, saveFolder, resizeParam, settings);
    const int done = run.run();
    return {done, run.ownedFiles(), run.parameterFault()};
}

void TavroImageResizer::onTimeLimitHere(std::function<void(int done)> endRun) {
    // The stored handler keeps this object's address. Abandoning the jobs comes first, because it
    // yields the count that endRun is given.
    workers.onTimeLimitHere([this, endRun = std::move(endRun)] { endRun(jobs.abandon()); });
}

int TavroImageResizer::resizeEntry(const wchar_t* imageDirectory, const wchar_t* saveDirectory,
                                   const WIN32_FIND_DATAW& data, const wchar_t* resizeParam) {
    const bool isFolder = ListedFolder::isFolder(data);
    if (isFolder && ListedFolder::isDotEntry(data.cFileName)) {
        return 0;
    }
    const WString source = ListedFolder::join(WString(imageDirectory), data.cFileName, isFolder);
    const WString destination =
        ListedFolder::join(WString(saveDirectory), data.cFileName, isFolder);
    if (isFolder) {
        return resizeFolder(source.getContents(), destination.getContents(), resizeParam);
    }
    if (findFormatName(data.cFileName) == nullptr) {
        return 0;
    }
    // The subfolder branch above stays outside the try, so an Exception from a nested walk still
    // reaches the caller.
    try {
        return resizeFile(source.getContents(), destination.getContents(), resizeParam) ? 1 : 0;
    } catch (Exception&) {
        // A parameter that cannot be used only keeps this file out of the count.
        return 0;
    }
}

} // namespace Korin
