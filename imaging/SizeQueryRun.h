// One run of the size query: walks an image folder tree depth-first in listing order
// with an explicit stack, so any depth fits, and prints every image's size. Files are
// worked on by the jobs' workers, several consecutive images a job, their lines still in
// listing order. A folder that is missing throws Exception out of the run.
#pragma once

#include "FileWorkers.h"
#include "FolderChain.h"
#include "ImageResizer.h"
#include "ListedFolder.h"
#include "Object.h"
#include "OrderedJobs.h"
#include "WString.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Korin {

class SizeQueryRun : public Object {
public:
    // folder ends with the separator.
    SizeQueryRun(const ImageResizer& resizer, OrderedJobs& jobs, const FileWorkers& workers,
                 const wchar_t* folder);

    // The number of images found; the name and the reason of each image of a known ending
    // whose size cannot be read go to standard error.
    int run();
    // The number of files of a known ending that it met.
    int images() const { return queried; }

    // Prints the size of the file when it is an image of a known ending; 1 then.
    static int queryFile(const ImageResizer& resizer, const FileWorkers& workers,
                         const wchar_t* path);

private:
    void descend(const WIN32_FIND_DATAW& data);
    void visit(const WIN32_FIND_DATAW& data);
    void add(const WIN32_FIND_DATAW& data);
    // Submits the images gathered so far as one job.
    void submit();
    // Prints the size of each path found; the number found.
    static int queryFiles(const FileWorkers& workers, const std::vector<std::wstring>& paths);

    const ImageResizer& resizer;
    const FileWorkers& workers;
    WString rootFolder;
    OrderedJobs::Walk walk;
    std::deque<ListedFolder> folders;
    FolderChain chain;
    std::vector<std::wstring> gathered;
    std::uint64_t gatheredBytes = 0;
    int queried = 0;
    // Last, so that it ends first: every job has ended before the walk writes its last lines.
    OrderedJobs::Batch fileJobs;
};

} // namespace Korin
