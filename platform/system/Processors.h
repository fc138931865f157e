// How many processors this process may run on.
#pragma once

// The processors of the process's CPU affinity (so taskset limits it), at least 1.
unsigned usableProcessorCount();
