/*
 * Counts the CPUs in the affinity mask, or takes the hardware's count when the mask cannot be
 * read.
 */
#include "Processors.h"

#include <sched.h>
#include <thread>

unsigned usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        return count > 0 ? static_cast<unsigned>(count) : 1;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}
