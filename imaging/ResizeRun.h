// One run of the resize: walks an image folder tree depth-first in listing order with an
// explicit stack, so any depth fits, and writes a resized copy of every image into a
// mirror of the tree below the save folder. The save folder as typed may be or pass
// through a link; below it every folder is opened or created through its parent's handle
// and no link is followed, and every copy is written through its folder's handle. A file
// whose folder was reached through a link, or lies in the image tree, fails like a failed
// save. Files are worked on by the jobs' workers, their lines still in listing order. A
// folder that is missing or cannot be created throws Exception out of the run.
#pragma once

#include "FolderChain.h"
#include "ImageResizer.h"
#include "ListedFolder.h"
#include "Object.h"
#include "OrderedJobs.h"
#include "SaveFolder.h"
#include "TreeGuard.h"
#include "WString.h"

#include <deque>
#include <memory>

namespace Korin {

class ResizeRun : public Object {
public:
    // Both folders end with the separator; the texts must outlive the run.
    ResizeRun(ImageResizer& resizer, OrderedJobs& jobs, const wchar_t* imageFolder,
              const wchar_t* saveFolder, const wchar_t* resizeParam);

    // The number of copies written.
    int run();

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

    ImageResizer& resizer;
    const wchar_t* imageFolder;
    const wchar_t* saveFolder;
    const wchar_t* resizeParam;
    OrderedJobs::Walk walk;
    std::unique_ptr<TreeGuard> guard;
    std::deque<Level> levels;
    FolderChain chain;
    // Last, so that it ends first: every job has ended before the walk writes its last lines.
    OrderedJobs::Batch fileJobs;
};

} // namespace Korin
