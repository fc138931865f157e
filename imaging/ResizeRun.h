// One run of the resize: walks an image folder tree depth-first in listing order with an
// explicit stack, so any depth fits, and writes a resized copy of every image into a
// mirror of the tree below the save folder. The save folder as typed may be or pass
// through a link; below it every folder is opened or created through its parent's handle
// and no link is followed, and every copy is written through its folder's handle. A file
// whose folder was reached through a link, or lies in the image tree, fails like a failed
// save, its reason on standard error. Files are worked on by the jobs' workers, their lines still
// in listing order. A folder that is missing or cannot be created throws Exception out of the run.
// A run of one shard resizes only the files of its shard; with update it keeps every copy
// whose record names its source as it is now and the run's parameter. Every copy records
// its source, and the run clears the temporaries a killed run of its shard left. With
// progress it counts the tree first and shows a status line while it runs. With a format
// each copy takes its format's ending; where two sources of a folder would give one copy
// name, the first in listing order gets it and the other fails, decided from the whole
// listing, so every shard decides alike.
#pragma once

#include "FileWorkers.h"
#include "FolderChain.h"
#include "ImageResizer.h"
#include "ListedFolder.h"
#include "Object.h"
#include "OrderedJobs.h"
#include "ResizeSettings.h"
#include "RunProgress.h"
#include "SaveFolder.h"
#include "TreeGuard.h"
#include "WString.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace Korin {

class ResizeRun : public Object {
public:
    // Both folders end with the separator; the texts must outlive the run.
    ResizeRun(ImageResizer& resizer, OrderedJobs& jobs, const FileWorkers& workers,
              const wchar_t* imageFolder, const wchar_t* saveFolder, const wchar_t* resizeParam,
              const ResizeSettings& settings = {});

    // The number of copies written or kept.
    int run();
    // The number of images of the run's shard that it met.
    int ownedFiles() const { return owned; }
    // Why no image can be resized with the run's parameter; empty when it can be used.
    const std::string& parameterFault() const { return fault; }

private:
    // How a save folder was reached from the save folder of the run.
    enum class Reach {
        Opened,
        ThroughLink, // it or a folder above it is a link: nothing is created below it
        NotFolder,   // it is something else: nothing can be created below it
    };

    struct Level {
        ListedFolder images;
        WString saveDirectory;
        std::shared_ptr<const SaveFolder> save;
        Reach reach;
        bool saveInImageTree;
        TreeGuard::Place place;
        // With --format: each copy name met so far in the listing, and the source it is
        // the copy of.
        std::unordered_map<std::wstring, std::wstring> copyNames{};
    };

    struct SaveLevel {
        std::shared_ptr<SaveFolder> save = std::make_shared<SaveFolder>();
        Reach reach = Reach::ThroughLink;
        bool inImageTree = false;
    };

    void listRoot();
    void visit(const WIN32_FIND_DATAW& data);
    void descend(const wchar_t* name);
    SaveLevel openSaveSubfolder(const wchar_t* name, const WString& saveSubfolder) const;
    void submit(const wchar_t* name);
    bool resizeOrKeep(const WString& source, const SaveFolder& folder, const WString& name,
                      const WString& destination) const;
    // The record a copy of the source made now carries; empty when it cannot be read.
    std::string sourceRecord(const wchar_t* source) const;
    void removeLeftovers(const SaveFolder& folder) const;

    ImageResizer& resizer;
    const FileWorkers& workers;
    const wchar_t* imageFolder;
    const wchar_t* saveFolder;
    const wchar_t* resizeParam;
    const ResizeSettings settings;
    const std::string temporaryTag;
    const std::string fault;
    // Where a source's path relative to the image folder begins.
    std::size_t relativeStart = 0;
    int owned = 0;
    // Told of each file as its lines are written; null without progress.
    std::shared_ptr<RunProgress> progress;
    OrderedJobs::Walk walk;
    std::unique_ptr<TreeGuard> guard;
    std::deque<Level> levels;
    FolderChain chain;
    // Last, so that it ends first: every job has ended before the walk writes its last lines.
    OrderedJobs::Batch fileJobs;
};

} // namespace Korin
