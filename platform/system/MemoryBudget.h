// One budget of bytes for the work that needs whole pictures in memory at once (decoders
// that read a picture whole, encoders that hold one), shared by every thread of the run.
// A request waits until it fits beside what is held, in the order the requests came; one
// larger than the whole budget waits until nothing else is held and then runs alone. What
// exceeds even the memory the run may use at all is for the caller to refuse (fits()).
// A reservation holds its bytes until it is destroyed or resized. A job holds at most one
// reservation at a time, so no job waits for budget while holding some. In a worker
// process the budget is its parent's, lent through a Lender. Throws nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Gdiplus {

class MemoryBudget {
public:
    class Reservation {
    public:
        Reservation() = default; // holds nothing
        ~Reservation() { release(); }
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        std::size_t bytes() const { return held; }
        // Gives the bytes back and waits for the new amount as a new request would, so
        // nothing may yet use what was held.
        void resize(std::size_t bytes);

        // The reservation the job on this thread holds while it sets up and saves a
        // picture, or null; set by the one who owns it.
        static Reservation* ofThisThread();
        static void setOfThisThread(Reservation* reservation);

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, std::size_t bytes) : budget(budget), held(bytes) {}
        void release();

        MemoryBudget* budget = nullptr;
        std::size_t held = 0;
    };

    // Lends the bytes of a budget that another process holds.
    class Lender {
    public:
        // Returns once the bytes are held.
        virtual void borrow(std::size_t bytes) = 0;
        virtual void giveBack(std::size_t bytes) = 0;

    protected:
        ~Lender() = default;
    };

    // memory is what the run may use at all, of which total is the budget.
    explicit MemoryBudget(std::size_t total, std::size_t memory = static_cast<std::size_t>(-1))
        : limit(total), runMemory(memory) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // The run's budget: half of the memory the process may have (the lesser of its share
    // of the memory available, in proportion to the processors it may run on of those
    // online, and its control group's limit).
    static MemoryBudget& process();
    // For tests: from now on process() is budget, or the run's own again for null. Set
    // before any thread uses the budget and before workers start, which inherit it.
    static void useForProcess(MemoryBudget* budget);

    std::size_t total() const { return limit; }
    std::size_t memory() const { return runMemory; }
    // Whether a reservation of bytes can be held in the memory the run may use at all.
    bool fits(std::size_t bytes) const { return bytes <= runMemory; }
    // How many of wanted worker processes, each needing workerBytes of its own, the
    // memory the run may use holds beside the budget: at least one.
    unsigned workersThatFit(unsigned wanted, std::size_t workerBytes) const;
    // Waits for the bytes (none for 0) and holds them in the reservation returned.
    Reservation reserve(std::size_t bytes);
    // From now on every request and release goes to the lender, which outlives the budget's
    // use. Set before any thread uses the budget.
    void borrowFrom(Lender* from) { lender = from; }
    // Bytes held now, and by how many reservations.
    std::size_t used();
    std::size_t holders();

private:
    void release(std::size_t bytes);

    const std::size_t limit;
    const std::size_t runMemory;
    Lender* lender = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t inUse = 0;           // guarded by lock
    std::size_t holding = 0;         // guarded by lock
    std::uint64_t nextTicket = 0;    // guarded by lock
    std::uint64_t servingTicket = 0; // guarded by lock
};

} // namespace Gdiplus
