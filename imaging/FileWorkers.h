// The imaging work of a run's file jobs, done in worker processes when the run has more
// than one worker: each process has its own imaging library and its own thread, so the
// jobs share none of the library's process-wide locks and the run scales with the cores.
// The process that forks the workers is forked when this is made, which must be before
// the process starts any thread (else the work stays in this process); workers start as
// the jobs need them, up to the count. A copy is written into the folder's handle,
// which travels with the request; what the worker printed is printed here, on the calling
// thread. A worker that ends during a job (a crash, a kill) fails that file: it counts as
// not written and prints nothing (a copy it had already put in place stays, whole), one
// line on standard error names it, and a new worker takes its place (the work is done in
// this process when no worker can be started).
#pragma once

#include "ImageResizer.h"
#include "WorkerProcesses.h"

#include <memory>
#include <string>
#include <string_view>

namespace Korin {

class FileWorkers {
public:
    // count below 2: no workers, the work is done on the calling thread.
    FileWorkers(ImageResizer& resizer, unsigned count);
    FileWorkers(const FileWorkers&) = delete;
    FileWorkers& operator=(const FileWorkers&) = delete;

    // As ImageResizer's, which throws Exception where these do.
    bool getImageSize(const wchar_t* path, int& width, int& height) const;
    bool resizeFile(const wchar_t* source, const SaveFolder& folder, const wchar_t* name,
                    const wchar_t* destination, const wchar_t* resizeParam,
                    const CopyMarks& marks) const;

private:
    // Runs in a worker.
    std::string serve(std::string_view request, FolderHandle folder) const;
    // The reply to the request, or false when it had to be done here.
    bool call(const std::string& request, const FolderHandle& folder, const wchar_t* source,
              std::string& reply) const;

    ImageResizer& resizer;
    std::unique_ptr<WorkerProcesses> processes;
};

} // namespace Korin
