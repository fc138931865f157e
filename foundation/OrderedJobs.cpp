/*
 * Separates the order in which jobs run from the order in which their lines appear. submit() puts
 * one shared segment into the output queue, which fixes its place, and into the job queue, from
 * which a worker or the walk's own thread takes it. run() captures what the job prints, finish()
 * stores it in the segment, and flushReady() writes segments from the front up to the first
 * unfinished one. One mutex guards the queues, the counters and the batches' sums; jobs themselves
 * run without it.
 */
#include "OrderedJobs.h"

#include "Console.h"
#include "ConsoleCapture.h"
#include "Processors.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace Korin {

// A job counts as in flight until its lines are written, and a slow job holds back the
// lines of every later one, so the bound leaves room for many finished jobs behind it.
OrderedJobs::OrderedJobs(unsigned workerCount, std::function<void()> beforeThreads)
    : workerCount(workerCount == 0 ? usableProcessorCount() : workerCount),
      maxInFlight(16 * static_cast<std::size_t>(this->workerCount)),
      beforeThreads(std::move(beforeThreads)) {}

// A thread that cannot be started leaves the jobs to those that did, or to the walk's own
// thread when none did; the shortfall is told once.
void OrderedJobs::startThreads() {
    if (beforeThreads) {
        beforeThreads();
    }
    std::string failure;
    {
        // Threads started in the loop block on this mutex in workerLoop() until all have been
        // tried.
        const std::lock_guard lock(mutex);
        threadsTried = true;
        for (unsigned i = 0; i < workerCount && failure.empty(); ++i) {
            try {
                workers.emplace_back([this] { workerLoop(); });
            } catch (const std::system_error& error) {
                failure = error.code().message();
            }
        }
    }
    if (!failure.empty()) {
        const std::size_t started = workers.size();
        const std::string line =
            "TavroImageResizer: cannot start more than " + std::to_string(started) + " of " +
            std::to_string(workerCount) + " threads (" + failure + "): the run goes on with " +
            (started == 0 ? std::string("its own thread") : std::to_string(started)) + "\n";
        Console::writeStandardError(line);
    }
    jobQueued.notify_all();
}

OrderedJobs::~OrderedJobs() {
    {
        const std::lock_guard lock(mutex);
        // Set under the lock, so a worker between testing its condition and going to sleep cannot
        // miss the signal.
        stopping = true;
    }
    jobQueued.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void OrderedJobs::workerLoop() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex);
            jobQueued.wait(lock, [this] { return stopping || !queue.empty(); });
            // Stopping alone does not end a worker: it returns only once the queue is empty, so
            // jobs still queued are run first.
            if (queue.empty()) {
                return;
            }
            job = std::move(queue.front());
            queue.pop_front();
        }
        run(job);
    }
}

void OrderedJobs::run(Job& job) {
    int result = 0;
    std::exception_ptr failure;
    std::string text;
    std::string errors;
    {
        // The capture is gone before finish() is called, since that call may write finished
        // segments from this same thread.
        ConsoleCapture capture;
        try {
            result = job.work();
        } catch (...) {
            // An exception leaving a worker's thread function would end the process, so it is
            // carried to the batch, where total() rethrows it. The job's result then counts as 0.
            failure = std::current_exception();
        }
        text = capture.take();
        errors = capture.takeErrors();
    }
    finish(job, result, failure, std::move(text), std::move(errors));
}

void OrderedJobs::finish(Job& job, int result, std::exception_ptr failure, std::string text,
                         std::string errors) {
    {
        const std::lock_guard lock(mutex);
        finishedSum += result;
        job.segment->text = std::move(text);
        job.segment->errors = std::move(errors);
        job.segment->done = true;
        job.segment->result = result;
        Batch& batch = *job.batch;
        batch.sum += result;
        // Keeps the first failure to finish, which need not be the first in walk order.
        if (failure && !batch.failure) {
            batch.failure = failure;
        }
        // Once this reaches 0 and the lock is released, the waiting thread may destroy the batch,
        // so nothing after this block touches it.
        --batch.pending;
        flushReady();
    }
    jobEnded.notify_all();
}

void OrderedJobs::flushReady() {
    // Jobs that end after abandon() still come through here; their segments are dropped unwritten.
    if (abandoned) {
        output.clear();
        return;
    }
    // If jobs 2 and 3 finish before job 1, both stay queued; the thread that finishes job 1 then
    // writes all three in order.
    while (!output.empty() && output.front()->done) {
        const Segment& segment = *output.front();
        write(segment);
        if (segment.isJob) {
            // A place is freed by writing, not by finishing, so one slow job at the front can free
            // many places at once.
            --inFlight;
            if (segment.written) {
                (*segment.written)(segment.result);
            }
        }
        output.pop_front();
    }
}

void OrderedJobs::write(const Segment& segment) {
    Console::writeStandardOutput(segment.text);
    Console::writeStandardError(segment.errors);
}

void OrderedJobs::appendWalkText() {
    if (walkCapture != nullptr &&
        (!walkCapture->text().empty() || !walkCapture->errorText().empty())) {
        auto segment = std::make_shared<Segment>();
        segment->text = walkCapture->take();
        segment->errors = walkCapture->takeErrors();
        segment->done = true;
        output.push_back(std::move(segment));
    }
}

OrderedJobs::Walk::Walk(OrderedJobs& jobs) : jobs(jobs) {
    // With one worker, jobs run inside submit() and print directly, so the order is right without
    // a capture.
    if (jobs.workerCount > 1) {
        capture = std::make_unique<ConsoleCapture>();
        const std::lock_guard lock(jobs.mutex);
        jobs.walkCapture = capture.get();
    }
}

OrderedJobs::Walk::~Walk() {
    if (capture == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(jobs.mutex);
        // Takes the lines printed since the last submit. A job still unfinished at this point
        // would hold them back in the queue.
        jobs.appendWalkText();
        jobs.flushReady();
        jobs.walkCapture = nullptr;
    }
    capture.reset();
}

OrderedJobs::Batch::Batch(OrderedJobs& jobs, Written written)
    : jobs(jobs), written(written ? std::make_shared<const Written>(std::move(written)) : nullptr) {
}

OrderedJobs::Batch::~Batch() {
    wait();
}

void OrderedJobs::Batch::submit(std::function<int()> job) {
    if (jobs.workerCount == 1) {
        int result = 0;
        try {
            result = job();
        } catch (...) {
            // The failure is kept for total() instead of leaving submit(), so the walk goes on to
            // its later jobs.
            if (!failure) {
                failure = std::current_exception();
            }
        }
        sum += result;
        {
            // Locked even without workers, because abandon() reads this sum under the same lock.
            const std::lock_guard lock(jobs.mutex);
            jobs.finishedSum += result;
        }
        if (written) {
            (*written)(result);
        }
        return;
    }
    bool secondWaiting = false;
    {
        std::unique_lock lock(jobs.mutex);
        // Without worker threads, room is made by running the oldest jobs here.
        while (jobs.threadsTried && jobs.workers.empty() && jobs.inFlight >= jobs.maxInFlight &&
               !jobs.queue.empty()) {
            Job queued = std::move(jobs.queue.front());
            jobs.queue.pop_front();
            lock.unlock();
            jobs.run(queued);
            lock.lock();
        }
        // With 4 workers the bound is 64, so a 65th job waits here until an earlier one has been
        // written.
        jobs.jobEnded.wait(lock, [this] { return jobs.inFlight < jobs.maxInFlight; });
        // What the walk printed before this job must take its place in the queue ahead of the
        // job's segment.
        jobs.appendWalkText();
        auto segment = std::make_shared<Segment>();
        segment->isJob = true;
        segment->written = written;
        jobs.output.push_back(segment);
        // The job keeps a plain pointer to this batch, which stays valid because the batch's
        // destructor waits for pending to reach 0.
        jobs.queue.push_back(Job{std::move(job), std::move(segment), this});
        ++jobs.inFlight;
        ++pending;
        jobs.flushReady();
        // The first job leaves the queue at size 1 and starts nothing; a second one submitted
        // while it still waits makes it 2, and the threads start.
        secondWaiting = !jobs.threadsTried && jobs.queue.size() > 1;
    }
    // Only this thread runs while there are no workers, so they start without the lock.
    if (secondWaiting) {
        jobs.startThreads();
    } else {
        jobs.jobQueued.notify_one();
    }
}

// Without worker threads the jobs still queued run here.
void OrderedJobs::Batch::wait() {
    std::unique_lock lock(jobs.mutex);
    // The queue is shared, so this may also run jobs of other batches that were queued earlier.
    while (jobs.workers.empty() && !jobs.queue.empty()) {
        Job job = std::move(jobs.queue.front());
        jobs.queue.pop_front();
        lock.unlock();
        jobs.run(job);
        lock.lock();
    }
    // Waits for the jobs to finish, not for their lines to be written.
    jobs.jobEnded.wait(lock, [this] { return pending == 0; });
}

int OrderedJobs::abandon() {
    const std::lock_guard lock(mutex);
    // Passes over unfinished segments instead of stopping at them as flushReady() does, so
    // finished output behind a running job is still written.
    for (const std::shared_ptr<Segment>& segment : output) {
        if (segment->done) {
            write(*segment);
        }
    }
    output.clear();
    abandoned = true;
    return finishedSum;
}

int OrderedJobs::Batch::total() {
    wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return sum;
}

} // namespace Korin
