/*
 * narrow() saves the thread's CPU set in starting, and restore() writes it back only while
 * narrowed is set. A second narrow() before that returns early, so starting is not overwritten
 * with the one-CPU set.
 */
#include "OneCpuOnly.h"

void OneCpuOnly::narrow() {
    if (narrowed || sched_getaffinity(0, sizeof starting, &starting) != 0 ||
        CPU_COUNT(&starting) <= 1) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    const int current = sched_getcpu();
    if (current >= 0 && current < CPU_SETSIZE && CPU_ISSET(current, &starting)) {
        CPU_SET(current, &one);
    } else {
        // Without a usable current CPU, the lowest-numbered allowed one is taken.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &starting)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
    }
    narrowed = sched_setaffinity(0, sizeof one, &one) == 0;
}

void OneCpuOnly::restore() {
    if (narrowed) {
        sched_setaffinity(0, sizeof starting, &starting);
        narrowed = false;
    }
}
