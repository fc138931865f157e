/*
 * Measures the memory the process may use and shares half of it out among threads in order of
 * arrival. reserve() blocks until the caller's ticket is served and its bytes fit, and the
 * Reservation it returns gives them back when released, which wakes those waiting. With a lender
 * set, both directions go to it instead and the local counters stay untouched. Finished waits are
 * passed to FileTimeLimit.
 */
#include "MemoryBudget.h"

#include "FileTimeLimit.h"
#include "PathParts.h"
#include "Processors.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>

namespace Gdiplus {
namespace {

thread_local MemoryBudget::Reservation* heldByThisThread = nullptr;
MemoryBudget* replacement = nullptr;

// A number of bytes from a file holding one ("max" or anything unreadable: none).
std::size_t bytesIn(const char* path) {
    std::ifstream file(path);
    unsigned long long value = 0;
    // "max" does not parse as a number and a missing file yields none; the largest value then has
    // no effect in the callers' std::min.
    if (!(file >> value)) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(value);
}

std::size_t availableBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kibibytes = 0;
    while (meminfo >> key >> kibibytes) {
        if (key == "MemAvailable:") {
            return static_cast<std::size_t>(kibibytes) * 1024;
        }
        // Skips the unit after the number, so that the next pass starts with a key.
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * pageSize
                                     : std::size_t{1} << 30;
}

// The least memory limit of the process's control group and those above it, in either
// hierarchy (version 2's memory.max, version 1's memory.limit_in_bytes).
std::size_t controlGroupLimit() {
    std::size_t least = std::numeric_limits<std::size_t>::max();
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        // The line "0::/a/b" has an empty controller list between its colons, which marks version
        // 2, and the group "/a/b"; the first file read is then /sys/fs/cgroup/a/b/memory.max.
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string group = line.substr(second + 1);
        std::string base;
        std::string file;
        if (controllers.empty()) {
            base = "/sys/fs/cgroup";
            file = "/memory.max";
        } else if (controllers == "memory") {
            base = "/sys/fs/cgroup/memory";
            file = "/memory.limit_in_bytes";
        } else {
            continue;
        }
        for (;;) {
            least = std::min(least, bytesIn((base + group + file).c_str()));
            if (group.find('/') == std::string::npos || group.size() <= 1) {
                break;
            }
            // Moves to the group above, since a parent's lower limit binds its children as well.
            group = folderOf(group);
            if (group == "/") {
                least = std::min(least, bytesIn((base + file).c_str()));
                break;
            }
        }
    }
    return least;
}

// Runs that split a machine by its processors (shards each pinned to a part of it) split
// its free memory in the same proportion; a control group's limit is the group's own.
std::size_t shareOfAvailableBytes() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::size_t usable = usableProcessorCount();
    const std::size_t available = availableBytes();
    if (online <= 0 || usable >= static_cast<std::size_t>(online)) {
        return available;
    }
    // With 4 of 16 processors usable, 32 GiB available gives 8 GiB. Dividing first keeps the
    // product from overflowing.
    return available / static_cast<std::size_t>(online) * usable;
}

} // namespace

// Leaves the source with no budget and no bytes, so its destructor does not give the same bytes
// back twice.
MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget(std::exchange(other.budget, nullptr)), held(std::exchange(other.held, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget = std::exchange(other.budget, nullptr);
        held = std::exchange(other.held, 0);
    }
    return *this;
}

void MemoryBudget::Reservation::release() {
    if (budget != nullptr && held > 0) {
        budget->release(held);
    }
    // A second release then does nothing, while budget is kept.
    held = 0;
}

void MemoryBudget::Reservation::resize(std::size_t bytes) {
    // The old bytes go back before the new request waits; otherwise the thread could wait for room
    // that it occupies itself. A reservation made by default has no budget yet and uses the
    // process's.
    MemoryBudget* owner = budget != nullptr ? budget : &MemoryBudget::process();
    release();
    *this = owner->reserve(bytes);
}

MemoryBudget::Reservation* MemoryBudget::Reservation::ofThisThread() {
    return heldByThisThread;
}

void MemoryBudget::Reservation::setOfThisThread(Reservation* reservation) {
    heldByThisThread = reservation;
}

MemoryBudget& MemoryBudget::process() {
    if (replacement != nullptr) {
        return *replacement;
    }
    // Measured once, at the first call that finds no replacement; later changes in free memory do
    // not alter the budget.
    static const std::size_t memory = std::min(shareOfAvailableBytes(), controlGroupLimit());
    static MemoryBudget budget(memory / 2, memory);
    return budget;
}

void MemoryBudget::useForProcess(MemoryBudget* budget) {
    replacement = budget;
}

// With 16 GiB of run memory, a budget of 8 GiB and 3 GiB for each worker, 8 / 3 lets 2 workers
// fit. The inner min keeps the subtraction from wrapping when the budget exceeds the run memory,
// and the clamp gives 1 even when none fits or none is wanted.
unsigned MemoryBudget::workersThatFit(unsigned wanted, std::size_t workerBytes) const {
    const std::size_t fit =
        workerBytes == 0 ? wanted : (runMemory - std::min(runMemory, limit)) / workerBytes;
    return static_cast<unsigned>(std::clamp<std::size_t>(fit, 1, std::max(wanted, 1u)));
}

MemoryBudget::Reservation MemoryBudget::reserve(std::size_t bytes) {
    if (bytes == 0) {
        return Reservation(this, 0);
    }
    if (lender != nullptr) {
        lender->borrow(bytes);
        return Reservation(this, bytes);
    }
    const auto asked = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(lock);
    // Tickets are handed out under the lock and served in order, so a large request cannot be
    // overtaken for ever by small ones.
    const std::uint64_t ticket = nextTicket++;
    changed.wait(hold, [&] {
        // With a limit of 100 and 70 in use, a request for 40 waits, and one for 10 behind it
        // waits too although it would fit. An oversized request enters only when holding is 0;
        // with 150 then in use, the min makes the room left 0 instead of wrapping.
        return ticket == servingTicket && (holding == 0 || bytes <= limit - std::min(limit, inUse));
    });
    ++servingTicket;
    inUse += bytes;
    ++holding;
    // Unlocked first, so that the listener does not run under the budget's lock.
    hold.unlock();
    FileTimeLimit::noteWaited(std::chrono::steady_clock::now() - asked);
    // The next in line may fit as well.
    changed.notify_all();
    return Reservation(this, bytes);
}

void MemoryBudget::release(std::size_t bytes) {
    if (lender != nullptr) {
        lender->giveBack(bytes);
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        inUse -= bytes;
        --holding;
    }
    // Wakes all, because only the thread whose ticket is being served can go on, and waking a
    // single one might pick another.
    changed.notify_all();
}

// The count may change as soon as the lock is dropped, so it is a snapshot and no promise that a
// request will fit.
std::size_t MemoryBudget::used() {
    const std::lock_guard<std::mutex> hold(lock);
    return inUse;
}

std::size_t MemoryBudget::holders() {
    const std::lock_guard<std::mutex> hold(lock);
    return holding;
}

} // namespace Gdiplus
