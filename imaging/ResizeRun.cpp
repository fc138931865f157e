#include "ResizeRun.h"

#include "Console.h"
#include "CopyRecord.h"
#include "Exception.h"
#include "FailureReport.h"
#include "Folder.h"
#include "ImageCount.h"
#include "TemporaryFiles.h"
#include "TextCodec.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <utility>

namespace Korin {
namespace {

// With the system's reason, when one is known, on standard error (as for too many open
// files, which the report alone would not tell).
[[noreturn]] void failedToCreate(const wchar_t* saveFolder, int error = 0) {
    if (error != 0) {
        FailureReport::file(saveFolder, std::strerror(error));
    }
    throw Exception(0, L"Exception: Failed to create a saveFolder: %ls", saveFolder);
}

// Temporaries of shard K are named ".tavro-sK-<random>.tmp", those of a run of the whole
// tree ".tavro-<random>.tmp".
std::string temporaryTagOf(const ResizeSettings& settings) {
    std::string tag;
    if (settings.shard) {
        tag.append("s").append(std::to_string(settings.shard->index())).append("-");
    }
    return tag;
}

OrderedJobs::Written progressObserver(const std::shared_ptr<RunProgress>& progress) {
    if (!progress) {
        return {};
    }
    return [progress](int copies) { progress->fileWritten(copies > 0); };
}

const char* const kInImageTree =
    "the copy would land in the image tree: the save folder leads into the image folder, "
    "whose files are never written";
const char* const kThroughLink =
    "the copy's folder is a link below the save folder: no copy is written through a link";

std::string notFolder(const WString& saveDirectory) {
    return "the copy's folder name is taken: " +
           TextCodec::encodeForLocale(saveDirectory.getContents()) + " is not a folder";
}

} // namespace

ResizeRun::ResizeRun(ImageResizer& resizer, OrderedJobs& jobs, const FileWorkers& workers,
                     const wchar_t* imageFolder, const wchar_t* saveFolder,
                     const wchar_t* resizeParam, const ResizeSettings& settings)
    : resizer(resizer), workers(workers), imageFolder(imageFolder), saveFolder(saveFolder),
      resizeParam(resizeParam), settings(settings), temporaryTag(temporaryTagOf(settings)),
      fault(ImageResizer::parameterFault(resizeParam)),
      progress(settings.progress ? std::make_shared<RunProgress>(0) : nullptr), walk(jobs),
      fileJobs(jobs, progressObserver(progress)) {
    raiseOpenFileLimit();
}

int ResizeRun::run() {
    if (progress) {
        progress->begin(ImageCount::count(resizer, imageFolder, settings.shard));
    }
    listRoot();
    WIN32_FIND_DATAW data;
    while (!levels.empty()) {
        if (levels.back().images.next(data)) {
            visit(data);
        } else {
            chain.leave(levels.back().images.getFolder());
            levels.pop_back();
        }
    }
    return fileJobs.total();
}

void ResizeRun::listRoot() {
    ListedFolder::requireFound(imageFolder);
    const Folder image(imageFolder);
    const Folder save(saveFolder);
    if (!save.exists() && !save.createDirectories(nullptr)) {
        failedToCreate(saveFolder);
    }
    SaveLevel root;
    root.save->handle = ListedFolder::openDirectory(save.getDirectory());
    FolderHandle imageRoot = ListedFolder::openDirectory(image.getDirectory());
    guard = std::make_unique<TreeGuard>(imageRoot, root.save->handle);
    root.reach = root.save->handle.isOpen() ? Reach::Opened : Reach::NotFolder;
    root.inImageTree = guard->saveRootInImageTree();
    root.save->mayWrite = !root.inImageTree;
    if (root.reach == Reach::NotFolder) {
        root.save->refusal = notFolder(WString(save.getDirectory()));
    } else if (root.inImageTree) {
        root.save->refusal = kInImageTree;
    }
    removeLeftovers(*root.save);
    relativeStart = std::wcslen(image.getDirectory()) + 1;
    chain.enter(imageRoot);
    levels.push_back(Level{
        ListedFolder(WString(image.getDirectory()), image.getExtension(), std::move(imageRoot)),
        WString(save.getDirectory()), std::move(root.save), root.reach, root.inImageTree,
        guard->imageRootPlace()});
}

void ResizeRun::visit(const WIN32_FIND_DATAW& data) {
    if (!ListedFolder::isFolder(data)) {
        submit(data.cFileName);
    } else if (!ListedFolder::isDotEntry(data.cFileName)) {
        descend(data.cFileName);
    }
}

void ResizeRun::descend(const wchar_t* name) {
    const Level& parent = levels.back();
    bool isLink = false;
    FolderHandle folder = parent.images.getFolder().openSubfolder(name, isLink);
    if (chain.contains(folder)) {
        // A link back up the walk is no folder, as the listing reports one it resolves.
        submit(name);
        return;
    }
    // Through a directory link the image tree can reach the save tree; walking it would
    // mirror the save tree into itself.
    const TreeGuard::Place place = !folder.isOpen() ? parent.place
                                   : isLink         ? guard->placeOf(folder)
                                            : guard->placeOf(parent.place, folder.identity());
    if (!guard->mayWalk(place)) {
        return;
    }
    if (!folder.isOpen()) {
        ListedFolder::requireFound(parent.images.pathOf(name, true).getContents());
    }
    SaveLevel save = openSaveSubfolder(name, ListedFolder::join(parent.saveDirectory, name, true));
    chain.enter(folder);
    levels.push_back(Level{ListedFolder(parent.images.pathOf(name, false), L"", std::move(folder)),
                           ListedFolder::join(parent.saveDirectory, name, false),
                           std::move(save.save), save.reach, save.inImageTree, place});
}

ResizeRun::SaveLevel ResizeRun::openSaveSubfolder(const wchar_t* name,
                                                  const WString& saveSubfolder) const {
    const Level& parent = levels.back();
    SaveLevel level;
    level.save->refusal = kThroughLink;
    if (parent.reach == Reach::ThroughLink) {
        return level;
    }
    if (parent.reach == Reach::NotFolder) {
        failedToCreate(saveSubfolder.getContents());
    }
    switch (parent.save->handle.openOrCreateSubfolder(name, level.save->handle)) {
    case FolderHandle::Outcome::Opened:
        level.reach = Reach::Opened;
        level.inImageTree =
            guard->inImageTree(parent.saveInImageTree, level.save->handle.identity());
        level.save->mayWrite = !level.inImageTree;
        level.save->refusal = level.inImageTree ? kInImageTree : "";
        removeLeftovers(*level.save);
        return level;
    case FolderHandle::Outcome::Link:
        return level;
    case FolderHandle::Outcome::NotFolder:
        level.reach = Reach::NotFolder;
        level.save->refusal = notFolder(ListedFolder::join(parent.saveDirectory, name, false));
        return level;
    case FolderHandle::Outcome::Failed:
        failedToCreate(saveSubfolder.getContents(), errno);
    }
    failedToCreate(saveSubfolder.getContents());
}

// The job holds its own copies, since it may run after the folder's listing has ended;
// its share of the save folder keeps the handle open until it ends.
void ResizeRun::submit(const wchar_t* name) {
    if (resizer.findFormatName(name) == nullptr) {
        return;
    }
    Level& level = levels.back();
    const std::wstring copyName = resizer.copyName(name, settings.copy.format);
    // Every image of the listing claims its copy's name, whichever shard owns it.
    const std::wstring* claimant = nullptr;
    if (settings.copy.format != CopyOptions::Format::Source) {
        const auto [claim, first] = level.copyNames.try_emplace(copyName, name);
        claimant = first ? nullptr : &claim->second;
    }
    WString source = level.images.pathOf(name, false);
    if (settings.shard && !settings.shard->owns(source.getContents() + relativeStart)) {
        return;
    }
    ++owned;
    if (claimant != nullptr) {
        fileJobs.submit(
            [source = std::move(source),
             reason = "its copy's name " + TextCodec::encodeForLocale(copyName.c_str()) +
                      " is taken by the copy of " + TextCodec::encodeForLocale(claimant->c_str())] {
                FailureReport::file(source.getContents(), reason);
                return 0;
            });
        return;
    }
    fileJobs.submit([this, source = std::move(source),
                     destination = ListedFolder::join(level.saveDirectory, copyName.c_str(), false),
                     fileName = WString(copyName.c_str()), folder = level.save] {
        try {
            return resizeOrKeep(source, *folder, fileName, destination) ? 1 : 0;
        } catch (Exception& exception) {
            // A parameter that cannot be used only keeps this file out of the count; the
            // run names it once. Any other exception is this file's reason.
            if (fault.empty()) {
                FailureReport::file(source.getContents(), exception.getMessage() != nullptr
                                                              ? exception.getMessage()
                                                              : "cannot be resized");
            }
            return 0;
        }
    });
}

// The stamp is read before the source is, so a source changed meanwhile gets a record
// that no longer matches it, and its copy is made again.
bool ResizeRun::resizeOrKeep(const WString& source, const SaveFolder& folder, const WString& name,
                             const WString& destination) const {
    const CopyMarks marks{temporaryTag, sourceRecord(source.getContents())};
    if (settings.update && !marks.sourceRecord.empty() && folder.takesCopies() &&
        ReadCopyRecord(folder.handle, name.getContents()) == marks.sourceRecord) {
        Console::wprintf(L"UpToDate: %ls\n", destination.getContents());
        return true;
    }
    return workers.resizeFile(source.getContents(), folder, name.getContents(),
                              destination.getContents(), resizeParam, marks);
}

// "version=V\nrevision=R\nsize=BYTES\nmtime=NANOSECONDS\nparam=P", the parameter last and
// as typed; options that change the copy add "\ncopy=fit,shrink-only,quality=82,format=webp"
// before it. The record is kept on the copy, under the copy's name. R names
// the rules by which this version makes copies (sizes and pixels as the source displays, pixel
// centres kept on pixel centres); a rule that changes copies gets a new one. Telling which copies
// it changes would take each source's header, so a copy of another revision is made again.
std::string ResizeRun::sourceRecord(const wchar_t* source) const {
    FileStamp stamp;
    if (!GetFileStamp(source, stamp)) {
        return {};
    }
    return "version=" + TextCodec::encodeUtf8(settings.programVersion) + "\nrevision=2" +
           "\nsize=" + std::to_string(stamp.size) +
           "\nmtime=" + std::to_string(stamp.modifiedNanoseconds) +
           (settings.copy.isDefault() ? "" : "\ncopy=" + settings.copy.recordText()) +
           "\nparam=" + TextCodec::encodeUtf8(resizeParam);
}

void ResizeRun::removeLeftovers(const SaveFolder& folder) const {
    if (folder.takesCopies()) {
        RemoveLeftoverTemporaries(folder.handle, temporaryTag);
    }
}

} // namespace Korin
