// Worker processes forked from a process that runs one thread only, so that each has its
// own copy of every library's state and takes none of the parent's process-wide locks:
// a starter is forked when this is made and stays with one thread, and forks each worker
// when a request finds none free (unless one is freed while it waits for the starter), up
// to a limit, and a new one for each that is lost. Where a worker cannot be started the
// run goes on with those there are, down to none. A worker that passes its file's time
// limit (FileTimeLimit) is killed.
// The parent and a worker talk over a socket pair, one request and one reply at a time; a
// folder handle can travel with a request. While a worker works, its memory budget is the
// parent's: its reservations are asked for over the same socket and served by the parent
// from MemoryBudget::process(), and given back when the worker ends. The workers become
// children of this process (a child subreaper): a worker dies with it, not with the
// starter, and ends when its socket is closed. Throws only std::bad_alloc.
#pragma once

#include "FileTimeLimit.h"
#include "FolderHandle.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class WorkerProcesses {
public:
    // Runs in a worker for each request: the request's bytes and the folder that came with
    // it (closed when none) in, the reply's bytes out.
    using Serve = std::function<std::string(std::string_view request, FolderHandle folder)>;
    // Called once, on the thread that found it, when fewer workers than asked for can
    // run: why, and with how many the run goes on.
    using Shortfall = std::function<void(const std::string& reason)>;

    enum class Outcome {
        Replied,
        WorkerLost, // the worker ended before it replied; it takes no more requests
        TimedOut,   // the worker passed the time limit and was killed
        NoWorker,   // none is left (or none was started)
    };

    // Up to count workers that serve every request with serve, fewer where the memory the
    // run may use cannot hold each its own share beside the budget. Starts none when the
    // process already runs more than one thread, since a fork is sound only without them.
    WorkerProcesses(unsigned count, Serve serve, Shortfall shortfall = {});
    // Closes every socket and waits for the workers to end.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    // The number of workers started and not lost.
    unsigned running();

    // Sends the request, with the folder's handle when it is open, to a free worker (waiting
    // for one while all are busy) and waits for its reply, at most the time limit from
    // when the worker took it. A worker that has ended or passed the limit leaves reply
    // empty and is used no more; for TimedOut, limit (when given) is set to the limit.
    Outcome call(std::string_view request, const FolderHandle& folder, std::string& reply,
                 FileTimeLimit::Duration* limit = nullptr);

private:
    struct Worker;

    Worker* start(int& error);
    Worker* acquire();
    void giveBack(Worker* worker, bool lost);
    void noteShortfall(int error);

    unsigned ceiling; // guarded by lock
    int starterPid = -1;
    int starterFd = -1;
    std::mutex startLock; // one start at a time on the starter's socket
    std::mutex lock;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Worker>> workers; // guarded by lock
    std::vector<Worker*> idle;                    // guarded by lock
    unsigned alive = 0;                           // started and not lost; guarded by lock
    bool starterLost = false;                     // guarded by lock
    bool shortfallNoted = false;                  // guarded by lock
    const Shortfall shortfall;
};
