/*
 * Cuts the calling thread's CPU mask to its lowest-numbered CPU and later puts the saved mask
 * back.
 */
#include "FirstCpuOnly.h"

void FirstCpuOnly::narrow() {
    if (narrowed || sched_getaffinity(0, sizeof starting, &starting) != 0 ||
        CPU_COUNT(&starting) <= 1) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &starting)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // Stays false when the system refuses, so restore() then changes nothing.
    narrowed = sched_setaffinity(0, sizeof one, &one) == 0;
}

void FirstCpuOnly::restore() {
    if (narrowed) {
        sched_setaffinity(0, sizeof starting, &starting);
        narrowed = false;
    }
}
