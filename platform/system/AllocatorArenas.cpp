/*
 * Sets the allocator's limits for the whole process through mallopt.
 */
#include "AllocatorArenas.h"

#include <algorithm>
#include <climits>
#include <malloc.h>

void limitAllocatorArenas(int count) {
    mallopt(M_ARENA_MAX, count);
}

void fixAllocatorThresholds(std::size_t mapBytes, std::size_t keepBytes) {
    // mallopt takes an int, so 3 GiB is capped at 2147483647.
    const auto asInt = [](std::size_t bytes) {
        return static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
    };
    mallopt(M_MMAP_THRESHOLD, asInt(mapBytes));
    mallopt(M_TRIM_THRESHOLD, asInt(keepBytes));
}
