// The resizer object of a run: walks an image folder tree depth-first in listing order,
// printing every image's size, or writing a resized copy of every image into a mirror of
// the tree. Files are worked on by a pool of workers; what is printed, written and counted
// is the same as in a one-at-a-time walk. A folder that is missing or cannot be created throws
// Exception out of the whole walk; a single file's failure only keeps it out of the count.
#pragma once

#include "filesystem/TreeGuard.h"
#include "foundation/OrderedJobs.h"
#include "foundation/WString.h"
#include "imaging/ImageResizer.h"
#include "platform/WinTypes.h"

#include <memory>

namespace Korin {

class TavroImageResizer : public ImageResizer {
public:
    TavroImageResizer() = default;
    ~TavroImageResizer() override = default;

    // folder ends with the separator. Returns the number of images found.
    int queryImageSizes(const wchar_t* folder);
    int queryEntry(const wchar_t* directory, const WIN32_FIND_DATAW& data);

    // Returns the number of copies written from imageFolder and below.
    int resizeFolder(const wchar_t* imageFolder, const wchar_t* saveFolder,
                     const wchar_t* resizeParam);
    int resizeEntry(const wchar_t* imageDirectory, const wchar_t* saveDirectory,
                    const WIN32_FIND_DATAW& data, const wchar_t* resizeParam);

private:
    // Makes the outermost walk call the owner of the run: its ordered output, its file
    // jobs and its guard.
    class WalkScope {
    public:
        explicit WalkScope(TavroImageResizer& resizer);
        ~WalkScope();
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;

        // The outermost call adds the counts of every file job of the run, once all have
        // ended; a folder below it returns what its subfolders' walks counted.
        int total(int listed);

    private:
        TavroImageResizer& resizer;
        bool outermost = false;
    };

    OrderedJobs jobs;
    // Both set for the whole of the outermost walk call.
    std::unique_ptr<OrderedJobs::Walk> walk;
    std::unique_ptr<OrderedJobs::Batch> fileJobs;
    std::unique_ptr<TreeGuard> runGuard;
};

} // namespace Korin
