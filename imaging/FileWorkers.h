// The imaging work of a run's file jobs, done in worker processes when the run has more
// than one worker: each process has its own imaging library and its own thread, so the
// jobs share none of the library's process-wide locks and the run scales with the cores.
// The process that forks the workers is forked by start(), which must come before the
// process starts any thread (else the work stays in this process); until then the work
// is done on the calling thread. Workers start as the jobs need them, up to the count. A
// copy is written into the folder's handle, which travels with the request; what the
// worker printed, on standard output and standard error, is printed here, on the calling
// thread. A worker that ends during a job (a crash, a kill) or passes the file's time limit
// (and is killed) fails that file: it counts as not written and prints nothing (a copy it
// had already put in place stays, whole), one line on standard error names it with its
// reason, and a new worker takes its place. Where no worker can be started the work is done
// in this process, watched: a file that passes its time limit here ends the run
// (onTimeLimitHere). A shortfall of workers is told once on standard error.
#pragma once

#include "FileWatchdog.h"
#include "ImageResizer.h"
#include "WorkerProcesses.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Korin {

class FileWorkers {
public:
    // count below 2: no workers, the work is done on the calling thread.
    FileWorkers(ImageResizer& resizer, unsigned count);

    // How many files may be worked on at a time, of cores, under the process limit: each
    // takes a job thread, a worker and the threads the imaging library starts in it. A
    // limit that leaves fewer is told once on standard error.
    static unsigned widthFor(unsigned cores);
    FileWorkers(const FileWorkers&) = delete;
    FileWorkers& operator=(const FileWorkers&) = delete;

    // Forks the process that starts the workers, once; called while the process runs one
    // thread, before any call that is to use them.
    void start();

    // Called, on the watchdog's thread, when a file worked on in this process has passed
    // its time limit and has been named on standard error; the process then ends with
    // status 1, as the work cannot be stopped.
    void onTimeLimitHere(std::function<void()> endRun);

    struct ImageSize {
        bool found = false;
        int width = 0;
        int height = 0;
        std::string reason; // why it was not found
    };
    // As ImageResizer's getImageSize, for every path, in one request: light jobs cost less
    // in round trips than in the header reads themselves.
    std::vector<ImageSize> getImageSizes(const std::vector<std::wstring>& paths) const;
    // As ImageResizer's, which throws Exception where this does.
    bool resizeFile(const wchar_t* source, const SaveFolder& folder, const wchar_t* name,
                    const wchar_t* destination, const wchar_t* resizeParam,
                    const CopyMarks& marks) const;

private:
    // Runs in a worker.
    std::string serve(std::string_view request, FolderHandle folder) const;
    std::vector<ImageSize> getImageSizesHere(const std::vector<std::wstring>& paths) const;
    // The worker's reply to a resize; a lost or timed-out file is reported, its reply
    // made "not written".
    WorkerProcesses::Outcome call(const std::string& request, const FolderHandle& folder,
                                  const wchar_t* source, std::string& reply) const;
    // Why a file whose work was lost or given up failed.
    static std::string lostReason(WorkerProcesses::Outcome outcome, FileTimeLimit::Duration limit);
    // The one line on standard error for a file whose work was lost or given up.
    static void reportLostWork(const wchar_t* source, WorkerProcesses::Outcome outcome,
                               FileTimeLimit::Duration limit);
    void passedLimitHere(const wchar_t* source, FileTimeLimit::Duration limit) const;

    ImageResizer& resizer;
    const unsigned count;
    std::unique_ptr<WorkerProcesses> processes;
    std::function<void()> endRun;
    mutable FileWatchdog watchdog;
};

} // namespace Korin
