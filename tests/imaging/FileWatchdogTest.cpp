// The watchdog of the files worked on in the program itself: a watch that outlasts its
// limit is reported once with that limit, one that ends in time is not; each picture's
// pixels add their allowance, and time spent waiting for the memory budget does not count.
#include "FileWatchdog.h"
#include "MemoryBudget.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Korin::FileWatchdog;
using namespace std::chrono_literals;

namespace {

struct Expiry {
    std::wstring source;
    FileTimeLimit::Duration limit;
};

class FileWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { FileTimeLimit::setForTests(200ms, 100ms); }
    void TearDown() override {
        FileTimeLimit::setForTests(FileTimeLimit::kFloor, FileTimeLimit::kPerMegapixel);
    }

    std::vector<Expiry> expiries() {
        const std::lock_guard hold(lock);
        return seen;
    }

    std::mutex lock;
    std::vector<Expiry> seen;
    FileWatchdog::Expired record = [this](const wchar_t* source, FileTimeLimit::Duration limit) {
        const std::lock_guard hold(lock);
        seen.push_back({source, limit});
    };
};

} // namespace

TEST_F(FileWatchdogTest, OnlyAWatchPastItsLimitIsReported) {
    for (const bool lingers : {false, true}) {
        SCOPED_TRACE(lingers);
        seen.clear();
        FileWatchdog dog(record, lingers);
        {
            const FileWatchdog::Watch quick(dog, L"quick.png");
            std::this_thread::sleep_for(50ms);
        }
        {
            const FileWatchdog::Watch stalled(dog, L"stalled.png");
            std::this_thread::sleep_for(400ms);
        }
        const std::vector<Expiry> reported = expiries();
        ASSERT_EQ(reported.size(), 1U);
        EXPECT_EQ(reported[0].source, L"stalled.png");
        EXPECT_EQ(reported[0].limit, 200ms);
    }
}

// 200 ms of floor plus 2 megapixels at 100 ms, 400 ms in all, and 300 ms of the 500 ms
// spent waiting for the budget, which another thread holds whole: within the limit.
TEST_F(FileWatchdogTest, PixelsAddTheirAllowanceAndBudgetWaitsDoNotCount) {
    FileWatchdog dog(record, false);
    Gdiplus::MemoryBudget budget(1000);
    std::thread holder;
    {
        const FileWatchdog::Watch watch(dog, L"large.png");
        FileTimeLimit::notePixels(2000000);
        auto whole = std::make_unique<Gdiplus::MemoryBudget::Reservation>(budget.reserve(1000));
        holder = std::thread([&whole] {
            std::this_thread::sleep_for(300ms);
            whole.reset();
        });
        const Gdiplus::MemoryBudget::Reservation mine = budget.reserve(1000);
        std::this_thread::sleep_for(200ms);
        holder.join();
    }
    EXPECT_TRUE(expiries().empty());
    {
        const FileWatchdog::Watch watch(dog, L"larger.png");
        FileTimeLimit::notePixels(2000000);
        std::this_thread::sleep_for(600ms);
    }
    const std::vector<Expiry> reported = expiries();
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0].source, L"larger.png");
    EXPECT_EQ(reported[0].limit, 400ms);
}
