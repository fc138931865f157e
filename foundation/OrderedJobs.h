// Runs the per-file jobs of a folder walk on worker threads, one per core the process may
// use, while every line the walk and its jobs print reaches standard output in exactly the
// order a one-at-a-time run prints it. The threads start only once a second job is
// submitted while the first waits: a walk of a single job runs it on the calling thread
// when its batch ends, and the process then never runs more than one thread. Holds at
// most a bounded number of jobs in flight, so memory stays bounded on trees of any size.
// A job's Exception is its own business; any other failure of a job is rethrown by the
// batch that ran it. Threads that cannot be started leave the jobs to fewer, down to the
// calling thread, and one line on standard error says so.
#pragma once

#include "Object.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConsoleCapture;

namespace Korin {

class OrderedJobs : public Object {
public:
    // workerCount 0: one per usable core. With one worker the jobs run on the calling
    // thread as they are submitted. beforeThreads, when given, is called once on the
    // calling thread just before the worker threads start (the last moment the process
    // runs a single thread), and never when they do not.
    explicit OrderedJobs(unsigned workerCount = 0, std::function<void()> beforeThreads = {});
    ~OrderedJobs() override;
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // For a run that must end while jobs still run: writes the output of every finished
    // job in order, leaving out the unfinished, writes nothing more from then on, and
    // returns the sum of the finished jobs' results.
    int abandon();

    // One walk: while it lives, the calling thread's console output is ordered with the
    // jobs' output. At its end every job has finished and all output has been written.
    class Walk {
    public:
        explicit Walk(OrderedJobs& jobs);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        OrderedJobs& jobs;
        std::unique_ptr<ConsoleCapture> capture;
    };

    // Called with a job's result once its output has been written, in walk order, on
    // whichever thread wrote it (with the jobs' lock held, where there are worker
    // threads): it must be quick and must not submit.
    using Written = std::function<void(int result)>;

    // A set of jobs, such as the file jobs of one walk. total() waits for them and sums
    // their results; the destructor waits for any still running, so a walk that throws
    // ends only once the jobs it started have finished and printed.
    class Batch {
    public:
        explicit Batch(OrderedJobs& jobs, Written written = {});
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        void submit(std::function<int()> job);
        int total();

    private:
        friend class OrderedJobs;
        void wait();

        OrderedJobs& jobs;
        // Shared with the batch's segments, which may be written after the batch ends.
        std::shared_ptr<const Written> written;
        std::size_t pending = 0;
        int sum = 0;
        std::exception_ptr failure;
    };

private:
    struct Segment {
        std::string text;
        std::string errors; // bound for standard error, written after text
        bool done = false;
        bool isJob = false;
        int result = 0;
        std::shared_ptr<const Written> written;
    };
    struct Job {
        std::function<int()> work;
        std::shared_ptr<Segment> segment;
        Batch* batch;
    };

    void workerLoop();
    // Runs the job with its console output captured and records its end.
    void run(Job& job);
    // Called by the walk's thread without the lock, while no worker thread exists.
    void startThreads();
    void finish(Job& job, int result, std::exception_ptr failure, std::string text,
                std::string errors);
    // Writes every finished segment at the front of the output queue. Called with the
    // lock held.
    void flushReady();
    // A finished segment's standard output, then its standard error.
    static void write(const Segment& segment);
    void appendWalkText();

    unsigned workerCount;
    std::size_t maxInFlight;
    std::function<void()> beforeThreads;
    std::mutex mutex;
    // Workers wait for jobs; the walk waits for room in flight or for its batch to end.
    // Two signals, so that no event wakes every thread.
    std::condition_variable jobQueued;
    std::condition_variable jobEnded;
    std::deque<Job> queue;
    std::deque<std::shared_ptr<Segment>> output;
    std::size_t inFlight = 0;
    bool stopping = false;
    bool threadsTried = false;
    bool abandoned = false;
    int finishedSum = 0;
    ConsoleCapture* walkCapture = nullptr;
    std::vector<std::thread> workers;
};

} // namespace Korin
