// Memory budget for what an encoder holds whole (the file or the filtered picture it
// builds), taken before the pipeline is read: added to the reservation of the job on this
// thread, which keeps it until the job ends, or, outside a job, reserved on its own and
// given back when the share is destroyed. Throws nothing.
#pragma once

#include "MemoryBudget.h"

#include <cstddef>

namespace Gdiplus {

class BudgetShare {
public:
    explicit BudgetShare(std::size_t bytes) {
        if (MemoryBudget::Reservation* job = MemoryBudget::Reservation::ofThisThread()) {
            job->resize(job->bytes() + bytes);
        } else {
            own = MemoryBudget::process().reserve(bytes);
        }
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    MemoryBudget::Reservation own;
};

} // namespace Gdiplus
