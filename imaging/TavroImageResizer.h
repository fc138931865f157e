// The resizer object of a run: walks an image folder tree depth-first in listing order,
// printing every image's size, or writing a resized copy of every image into a mirror of
// the tree. Each walk is a run object (SizeQueryRun, ResizeRun) made for the call; files
// are worked on by a pool of workers, and what is printed, written and counted is the same
// as in a one-at-a-time walk. A folder that is missing or cannot be created throws
// Exception out of the whole walk; a single file's failure only keeps it out of the count.
#pragma once

#include "FileWorkers.h"
#include "ImageResizer.h"
#include "OrderedJobs.h"
#include "Processors.h"
#include "ResizeSettings.h"
#include "WinTypes.h"

#include <functional>
#include <string>

namespace Korin {

class TavroImageResizer : public ImageResizer {
public:
    // jobCount: at most that many files at once, never more than the usable cores; 0: one
    // per usable core.
    explicit TavroImageResizer(unsigned jobCount = 0);
    ~TavroImageResizer() override = default;

    // folder ends with the separator. Returns the number of images found.
    int queryImageSizes(const wchar_t* folder);
    struct QueryCounts {
        int found = 0;  // images whose size was printed
        int images = 0; // files of a known ending
    };
    QueryCounts queryTree(const wchar_t* folder);
    // One entry of directory: a subfolder is walked as a size query of its own.
    int queryEntry(const wchar_t* directory, const WIN32_FIND_DATAW& data);

    // Returns the number of copies written from imageFolder and below.
    int resizeFolder(const wchar_t* imageFolder, const wchar_t* saveFolder,
                     const wchar_t* resizeParam);

    struct ResizeCounts {
        int done = 0;  // copies written or, with update, kept
        int owned = 0; // images of the run's shard
        // Why no image can be resized with the parameter; empty when it can be used.
        std::string parameterFault;
    };
    ResizeCounts resizeTree(const wchar_t* imageFolder, const wchar_t* saveFolder,
                            const wchar_t* resizeParam, const ResizeSettings& settings);
    // One entry of imageDirectory, copied by path into saveDirectory: a subfolder is
    // resized as a walk of its own.
    int resizeEntry(const wchar_t* imageDirectory, const wchar_t* saveDirectory,
                    const WIN32_FIND_DATAW& data, const wchar_t* resizeParam);

    // Where a file worked on in this process passes its time limit the run cannot go on:
    // the lines of the files finished are written, endRun is called with the sum of their
    // counts (the images found or copied) to print the summary, and the process ends with
    // status 1.
    void onTimeLimitHere(std::function<void(int done)> endRun);

private:
    // How many files are worked on at once: the job count asked for, at most the usable
    // cores, narrowed further where the process limit leaves less room.
    const unsigned width;
    FileWorkers workers{*this, width};
    // The workers' starter is forked just before the jobs' threads start, which happens
    // only once a second job waits: a run of one file forks nothing.
    OrderedJobs jobs{width, [this] { workers.start(); }};
};

} // namespace Korin
