// Worker processes: requests and their folders reach a worker and its replies come back;
// workers start as they are needed, up to the limit; a worker's budget is the parent's
// while it holds it and returns to the parent when the worker gives it back or dies
// holding it; a worker that died is replaced.
#include "WorkerProcesses.h"
#include "FolderHandle.h"
#include "MemoryBudget.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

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
