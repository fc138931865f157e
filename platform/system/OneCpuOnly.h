// The calling thread held to one CPU it may run on (the one it runs on, so that processes
// doing this at once do not queue on one CPU), and given back the CPUs it had: an OpenMP
// runtime initialised meanwhile sizes its teams by one CPU. Holds no resource;
// throws nothing. Constant-initialised, so it may be used before any constructor runs.
#pragma once

#include <sched.h>

class OneCpuOnly {
public:
    // Narrows the calling thread's affinity; does nothing when it may run on one CPU only.
    void narrow();
    // Gives back the CPUs narrow() took away.
    void restore();

private:
    cpu_set_t starting{};
    bool narrowed = false;
};
