#include "MemoryBudget.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace {

using Gdiplus::MemoryBudget;

// A request made on its own thread, which notes when it is granted and then holds its
// bytes until told to let go.
class Request {
public:
    Request(MemoryBudget& budget, std::size_t bytes)
        : thread([this, &budget, bytes] {
              MemoryBudget::Reservation reservation = budget.reserve(bytes);
              granted = true;
              while (!letGo) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Request() {
        if (thread.joinable()) {
            letGo = true;
            thread.join();
        }
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool isGranted() const { return granted; }
    void waitUntilGranted() const {
        while (!granted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void release() {
        letGo = true;
        thread.join();
    }

private:
    std::atomic<bool> granted{false};
    std::atomic<bool> letGo{false};
    std::thread thread;
};

// Long enough for a request that could be granted to have been.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

TEST(MemoryBudget, GrantsWhatFitsAndReleasesOnDestruction) {
    MemoryBudget budget(100);
    {
        MemoryBudget::Reservation first = budget.reserve(60);
        MemoryBudget::Reservation second = budget.reserve(40);
        EXPECT_EQ(budget.used(), 100u);
        EXPECT_EQ(budget.holders(), 2u);
        // Nothing to hold never waits, even on a full budget.
        MemoryBudget::Reservation none = budget.reserve(0);
        EXPECT_EQ(none.bytes(), 0u);
        MemoryBudget::Reservation moved = std::move(first);
        EXPECT_EQ(moved.bytes(), 60u);
        EXPECT_EQ(budget.used(), 100u);
    }
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(budget.holders(), 0u);
}

TEST(MemoryBudget, ARequestThatDoesNotFitWaitsForARelease) {
    MemoryBudget budget(100);
    MemoryBudget::Reservation held = budget.reserve(60);
    Request waiting(budget, 50);
    settle();
    EXPECT_FALSE(waiting.isGranted());
    held = MemoryBudget::Reservation();
    waiting.waitUntilGranted();
    EXPECT_EQ(budget.used(), 50u);
}

TEST(MemoryBudget, ARequestLargerThanTheBudgetRunsAlone) {
    MemoryBudget budget(100);
    MemoryBudget::Reservation small = budget.reserve(10);
    Request large(budget, 500);
    settle();
    EXPECT_FALSE(large.isGranted());
    small = MemoryBudget::Reservation();
    large.waitUntilGranted();
    EXPECT_EQ(budget.used(), 500u);

    // While it runs, nothing else is let in.
    Request after(budget, 1);
    settle();
    EXPECT_FALSE(after.isGranted());
    large.release();
    after.waitUntilGranted();
    EXPECT_EQ(budget.used(), 1u);
}

TEST(MemoryBudget, RequestsAreGrantedInTheOrderTheyCame) {
    MemoryBudget budget(100);
    MemoryBudget::Reservation held = budget.reserve(90);
    Request first(budget, 50);
    settle();
    // Small enough to fit now, but it queues behind the first, which would otherwise wait
    // for ever behind a stream of small requests.
    Request second(budget, 5);
    settle();
    EXPECT_FALSE(first.isGranted());
    EXPECT_FALSE(second.isGranted());
    held = MemoryBudget::Reservation();
    first.waitUntilGranted();
    second.waitUntilGranted();
    EXPECT_EQ(budget.used(), 55u);
}

TEST(MemoryBudget, ResizingGivesTheBytesBackAndWaitsForTheNewAmount) {
    MemoryBudget budget(100);
    MemoryBudget::Reservation job = budget.reserve(70);
    job.resize(100);
    EXPECT_EQ(job.bytes(), 100u);
    EXPECT_EQ(budget.used(), 100u);
    EXPECT_EQ(budget.holders(), 1u);
    job.resize(20);
    EXPECT_EQ(budget.used(), 20u);
}

TEST(MemoryBudget, TheRunsBudgetIsSomeOfThisMachinesMemory) {
    const std::size_t total = MemoryBudget::process().total();
    EXPECT_GT(total, 0u);
    EXPECT_EQ(&MemoryBudget::process(), &MemoryBudget::process());
}

// The run's memory beside the budget holds each worker's own share, or the run has fewer
// workers, but never none; a picture beyond the run's memory cannot be held at all.
TEST(MemoryBudget, FewerWorkersWhereTheMemoryCannotHoldOnePerCore) {
    struct WorkerCase {
        std::size_t total, memory;
        unsigned wanted, fit;
    };
    const WorkerCase cases[] = {
        {100, 200, 15, 15}, // 100 beside the budget, 5 a worker: all of them
        {100, 140, 15, 8},  // 40 beside the budget
        {100, 104, 15, 1},  // less than one worker's share: still one
        {100, 100, 4, 1},
    };
    for (const WorkerCase& c : cases) {
        const MemoryBudget budget(c.total, c.memory);
        EXPECT_EQ(budget.workersThatFit(c.wanted, 5), c.fit) << c.memory;
        EXPECT_TRUE(budget.fits(c.memory));
        EXPECT_FALSE(budget.fits(c.memory + 1));
    }
    const MemoryBudget& run = MemoryBudget::process();
    EXPECT_EQ(run.total(), run.memory() / 2);
}

// A budget put in for a test serves every request until the run's own is put back.
TEST(MemoryBudget, ATestsBudgetStandsInForTheRunsUntilRemoved) {
    MemoryBudget& own = MemoryBudget::process();
    MemoryBudget small(10, 20);
    MemoryBudget::useForProcess(&small);
    EXPECT_EQ(&MemoryBudget::process(), &small);
    MemoryBudget::useForProcess(nullptr);
    EXPECT_EQ(&MemoryBudget::process(), &own);
}
