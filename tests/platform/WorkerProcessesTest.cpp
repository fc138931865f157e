// Worker processes: requests and their folders reach a worker and its replies come back;
// workers start as they are needed, up to the limit; a worker's budget is the parent's
// while it holds it and returns to the parent when the worker gives it back or dies
// holding it; a worker that died is replaced. Every wait for a worker ends: when the
// starter is lost, and when no more workers can be started.
#include "WorkerProcesses.h"
#include "FolderHandle.h"
#include "MemoryBudget.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Gdiplus::MemoryBudget;

constexpr std::size_t kBorrowed = 12345;

// Requests: "echo", "folder" (the inode of the folder sent), "hold" (borrows and waits for
// a byte on the pipe before giving back), "die" (borrows and ends).
std::string serve(std::string_view request, FolderHandle folder, int pipe) {
    if (request == "folder") {
        return folder.isOpen() ? std::to_string(folder.identity().inode) : "closed";
    }
    if (request == "hold" || request == "die") {
        const MemoryBudget::Reservation held = MemoryBudget::process().reserve(kBorrowed);
        if (request == "die") {
            ::_exit(3);
        }
        char byte = 0;
        if (::read(pipe, &byte, 1) != 1) {
            return "no byte";
        }
        return "held " + std::to_string(held.bytes());
    }
    return "echo " + std::string(request);
}

bool waitForUse(std::size_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MemoryBudget::process().used() != bytes) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(WorkerProcesses, RepliesLendTheBudgetAndLostWorkersAreReplaced) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::size_t usedBefore = MemoryBudget::process().used();
    {
        WorkerProcesses workers(2, [&](std::string_view request, FolderHandle folder) {
            return serve(request, std::move(folder), pipe[0]);
        });
        EXPECT_EQ(workers.running(), 0U);
        std::string reply;
        const std::string longRequest(300000, 'x');
        ASSERT_EQ(workers.call(longRequest, FolderHandle(), reply),
                  WorkerProcesses::Outcome::Replied)
            << "the test program runs threads: no workers";
        EXPECT_EQ(reply, "echo " + longRequest);
        EXPECT_EQ(workers.running(), 1U);

        const FolderHandle temporary =
            FolderHandle::open(std::filesystem::temp_directory_path().wstring().c_str());
        ASSERT_TRUE(temporary.isOpen());
        EXPECT_EQ(workers.call("folder", temporary, reply), WorkerProcesses::Outcome::Replied);
        EXPECT_EQ(reply, std::to_string(temporary.identity().inode));
        EXPECT_EQ(workers.call("folder", FolderHandle(), reply), WorkerProcesses::Outcome::Replied);
        EXPECT_EQ(reply, "closed");

        // While the worker holds its reservation, the bytes are held here.
        std::string heldReply;
        std::thread holder([&] { workers.call("hold", FolderHandle(), heldReply); });
        EXPECT_TRUE(waitForUse(usedBefore + kBorrowed));
        // The one worker is busy: a second one starts.
        EXPECT_EQ(workers.call("beside", FolderHandle(), reply), WorkerProcesses::Outcome::Replied);
        EXPECT_EQ(reply, "echo beside");
        EXPECT_EQ(workers.running(), 2U);
        ASSERT_EQ(::write(pipe[1], "x", 1), 1);
        holder.join();
        EXPECT_EQ(heldReply, "held " + std::to_string(kBorrowed));
        EXPECT_EQ(MemoryBudget::process().used(), usedBefore);

        // A worker that dies holding bytes gives them back, and others take its place.
        for (int lost = 0; lost < 3; ++lost) {
            EXPECT_EQ(workers.call("die", FolderHandle(), reply),
                      WorkerProcesses::Outcome::WorkerLost);
            EXPECT_EQ(reply, "");
            EXPECT_EQ(MemoryBudget::process().used(), usedBefore);
        }
        EXPECT_EQ(workers.running(), 0U);
        EXPECT_EQ(workers.call("after", FolderHandle(), reply), WorkerProcesses::Outcome::Replied);
        EXPECT_EQ(reply, "echo after");
        EXPECT_EQ(workers.running(), 1U);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
}

namespace {

// The children of this process's main thread: the starter, then the workers.
std::vector<int> childrenOfThisProcess() {
    std::ifstream list("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    std::vector<int> children;
    for (int child = 0; list >> child;) {
        children.push_back(child);
    }
    return children;
}

} // namespace

TEST(WorkerProcesses, EveryCallerWaitingForAWorkerEndsWhenTheStarterAndWorkersAreLost) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::size_t usedBefore = MemoryBudget::process().used();
    {
        WorkerProcesses workers(2, [&](std::string_view request, FolderHandle folder) {
            return serve(request, std::move(folder), pipe[0]);
        });
        const std::vector<int> starters = childrenOfThisProcess();
        ASSERT_EQ(starters.size(), 1U) << "the test program runs threads: no workers";
        auto call = [&workers](const char* request) {
            std::string reply;
            return workers.call(request, FolderHandle(), reply);
        };
        std::vector<std::future<WorkerProcesses::Outcome>> holding;
        for (int i = 0; i < 2; ++i) {
            holding.push_back(std::async(std::launch::async, call, "hold"));
        }
        ASSERT_TRUE(waitForUse(usedBefore + 2 * kBorrowed));
        // Both workers are busy: these wait for one.
        std::vector<std::future<WorkerProcesses::Outcome>> waiting;
        for (int i = 0; i < 8; ++i) {
            waiting.push_back(std::async(std::launch::async, call, "echo"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<int> lost = childrenOfThisProcess();
        EXPECT_EQ(lost.size(), 3U);
        for (const int child : lost) {
            ::kill(child, SIGKILL);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (auto& outcome : holding) {
            if (outcome.wait_until(deadline) != std::future_status::ready) {
                ADD_FAILURE() << "a call waits for ever";
                std::_Exit(1);
            }
            EXPECT_EQ(outcome.get(), WorkerProcesses::Outcome::WorkerLost);
        }
        for (auto& outcome : waiting) {
            if (outcome.wait_until(deadline) != std::future_status::ready) {
                ADD_FAILURE() << "a caller waits for a worker for ever";
                std::_Exit(1);
            }
            EXPECT_EQ(outcome.get(), WorkerProcesses::Outcome::NoWorker);
        }
        EXPECT_EQ(workers.running(), 0U);
    }
    EXPECT_EQ(MemoryBudget::process().used(), usedBefore);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// Root is not held to the process limit, so the workers are started by a child process
// that runs as a user of its own, with room for itself, two threads, the starter and one
// worker: the second worker cannot start, and the calls are served by the first.
TEST(WorkerProcesses, AWorkerThatCannotStartLeavesTheCallsToThoseThatDid) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root, to start workers as a user with a process limit";
    }
    const uid_t user = 200000 + static_cast<uid_t>(::getpid() % 100000);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        int hold[2];
        const rlimit limit{5, 5};
        if (::pipe(hold) != 0 || ::setresgid(user, user, user) != 0 ||
            ::setresuid(user, user, user) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0) {
            ::_exit(2);
        }
        std::string reasons;
        std::string replies;
        {
            WorkerProcesses workers(
                3,
                [&](std::string_view request, FolderHandle folder) {
                    return serve(request, std::move(folder), hold[0]);
                },
                [&reasons](const std::string& reason) { reasons += reason + "\n"; });
            std::string held;
            std::thread holder([&] { workers.call("hold", FolderHandle(), held); });
            waitForUse(kBorrowed);
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::write(hold[1], "x", 1);
            });
            std::string beside;
            const bool replied =
                workers.call("beside", FolderHandle(), beside) == WorkerProcesses::Outcome::Replied;
            holder.join();
            release.join();
            replies = held + "|" + beside + "|" + (replied ? "replied" : "no reply") + "|" +
                      std::to_string(workers.running()) + "\n";
        }
        const std::string text = replies + reasons;
        ::write(report[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "held " + std::to_string(kBorrowed) +
                        "|echo beside|replied|1\n"
                        "cannot start more than 1 worker processes (Resource temporarily "
                        "unavailable): the run goes on with 1\n");
}
