// How many more tasks (processes and threads) the user may start under its process limit
// (RLIMIT_NPROC, `ulimit -u`), which does not hold for root. Throws nothing.
#pragma once

#include <limits>

class TaskRoom {
public:
    static constexpr unsigned kUnlimited = std::numeric_limits<unsigned>::max();

    // kUnlimited without a limit, for root, and for a limit above kCountedBelow: the
    // user's tasks are counted through /proc only for a limit that a run may reach.
    static unsigned left();

    static constexpr unsigned kCountedBelow = 1024;
};
