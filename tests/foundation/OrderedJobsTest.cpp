#include "OrderedJobs.h"
#include "Console.h"
#include "ConsoleCapture.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Korin::OrderedJobs;

namespace {

// Runs a walk of four folders of jobs whose durations vary, so that jobs finish out of
// order, and returns what reached standard output, where each batch's observer writes a
// job's result once the job's lines are written.
std::string walkOutput(unsigned workers, int& total) {
    OrderedJobs jobs(workers);
    std::string captured;
    {
        // Finished lines go to standard output itself, so it is sent to a file meanwhile.
        std::FILE* file = std::tmpfile();
        const int saved = dup(fileno(stdout));
        std::fflush(stdout);
        dup2(fileno(file), fileno(stdout));
        {
            OrderedJobs::Walk walk(jobs);
            total = 0;
            for (int folder = 0; folder < 4; ++folder) {
                Console::printf("folder %d\n", folder);
                OrderedJobs::Batch batch(jobs, [](int result) {
                    Console::writeStandardOutput("  written " + std::to_string(result) + "\n");
                });
                for (int file = 0; file < 25; ++file) {
                    batch.submit([folder, file] {
                        std::this_thread::sleep_for(std::chrono::microseconds((file * 7919) % 900));
                        Console::printf("  job %d.%d\n", folder, file);
                        return file % 3 == 0 ? 1 : 0;
                    });
                }
                Console::printf("end %d\n", folder);
                total += batch.total();
            }
        }
        std::fflush(stdout);
        dup2(saved, fileno(stdout));
        close(saved);
        std::rewind(file);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            captured.append(buffer, n);
        }
        std::fclose(file);
    }
    return captured;
}

} // namespace

TEST(OrderedJobs, OutputAndCountsMatchAOneAtATimeRun) {
    int oneTotal = 0;
    int manyTotal = 0;
    const std::string one = walkOutput(1, oneTotal);
    const std::string many = walkOutput(8, manyTotal);
    EXPECT_EQ(many, one);
    EXPECT_EQ(manyTotal, oneTotal);
    EXPECT_EQ(oneTotal, 4 * 9);
    EXPECT_NE(one.find("folder 0\n  job 0.0\n  written 1\n  job 0.1\n  written 0\n"),
              std::string::npos);
    EXPECT_NE(one.find("  job 3.24\n  written 1\nend 3\n"), std::string::npos);
}

TEST(OrderedJobs, KeepsABoundedNumberOfJobsInFlight) {
    OrderedJobs jobs(4);
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    int most = 0;
    {
        OrderedJobs::Walk walk(jobs);
        OrderedJobs::Batch batch(jobs);
        for (int i = 0; i < 200; ++i) {
            batch.submit([&] {
                ++running;
                ++started;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
                return 1;
            });
            most = std::max(most, i + 1 - started.load() + running.load());
        }
        EXPECT_EQ(batch.total(), 200);
    }
    // Jobs submitted and not yet started, plus those running, stay within the bound of
    // sixteen per worker, far below the 200 submitted.
    EXPECT_LE(most, 64 + 1);
}

TEST(OrderedJobs, AJobsOtherFailureReachesTheBatchAfterAllJobsEnd) {
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        OrderedJobs jobs(workers);
        std::atomic<int> finished{0};
        ConsoleCapture quiet;
        OrderedJobs::Walk walk(jobs);
        OrderedJobs::Batch batch(jobs);
        for (int i = 0; i < 10; ++i) {
            batch.submit([&finished, i]() -> int {
                ++finished;
                if (i == 3) {
                    throw std::runtime_error("broken job");
                }
                return 1;
            });
        }
        try {
            batch.total();
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "broken job");
        }
        EXPECT_EQ(finished.load(), 10);
    }
}

// A batch of one job runs it on the calling thread, with no worker thread started; a
// second job waiting starts them, and the hook runs first, once, before any job has run.
TEST(OrderedJobs, ThreadsStartOnlyOnceASecondJobWaits) {
    for (const int jobCount : {1, 2, 30}) {
        SCOPED_TRACE(jobCount);
        int hookCalls = 0;
        std::atomic<int> ran{0};
        int ranBeforeHook = -1;
        std::atomic<int> onCaller{0};
        const std::thread::id caller = std::this_thread::get_id();
        OrderedJobs jobs(4, [&] {
            ++hookCalls;
            ranBeforeHook = ran.load();
        });
        ConsoleCapture quiet;
        OrderedJobs::Walk walk(jobs);
        OrderedJobs::Batch batch(jobs);
        for (int i = 0; i < jobCount; ++i) {
            batch.submit([&] {
                ++ran;
                if (std::this_thread::get_id() == caller) {
                    ++onCaller;
                }
                return 1;
            });
        }
        EXPECT_EQ(batch.total(), jobCount);
        EXPECT_EQ(hookCalls, jobCount == 1 ? 0 : 1);
        if (jobCount == 1) {
            EXPECT_EQ(onCaller.load(), 1);
        } else {
            EXPECT_EQ(ranBeforeHook, 0);
            EXPECT_EQ(onCaller.load(), 0);
        }
    }
}

// Threads that cannot be started: the walk is run by those that did, or by the calling
// thread, with the same output, and one line says so. Root is not held to the process
// limit, so the walk runs in a child process as a user of its own.
TEST(OrderedJobs, ThreadsThatCannotStartLeaveTheWalkToFewer) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root, to run the walk as a user with a process limit";
    }
    int oneTotal = 0;
    const std::string expected = walkOutput(1, oneTotal);
    const uid_t user = 200000 + static_cast<uid_t>(::getpid() % 100000);
    struct Case {
        rlim_t limit;
        std::string err;
    };
    const std::string prefix = "TavroImageResizer: cannot start more than ";
    for (const Case& each :
         {Case{1, prefix + "0 of 8 threads (Resource temporarily unavailable): the run goes on "
                           "with its own thread\n"},
          Case{3, prefix + "2 of 8 threads (Resource temporarily unavailable): the run goes on "
                           "with 2\n"}}) {
        SCOPED_TRACE(each.limit);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            ::dup2(pipe[1], 2);
            const rlimit limit{each.limit, each.limit};
            if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0 ||
                ::setrlimit(RLIMIT_NPROC, &limit) != 0) {
                ::_exit(2);
            }
            int total = 0;
            const std::string output = walkOutput(8, total);
            ::_exit(output == expected && total == oneTotal ? 0 : 1);
        }
        ::close(pipe[1]);
        std::string err;
        char buffer[512];
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
            err.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no user of its own; 1: another output";
        EXPECT_EQ(err, each.err);
    }
}
