// The GIF quantiser (libimagequant, inside libvips) runs its loops as OpenMP teams and its
// palette depends on the team's size, so a copy would differ between machines and CPU
// affinities; its threads would also only spin, since files are already worked on one per
// core. The OpenMP runtime (libgomp) sizes every team that asks for no size by its
// nthreads-var, which OMP_NUM_THREADS sets or, when that is unset, the number of CPUs the
// process may run on when the runtime is initialised; omp_set_num_threads changes it only
// for the calling thread, while the quantiser runs on libvips' threads. The runtime is
// initialised with the library that brings it. So the process runs on one CPU
// (OneCpuOnly) for that moment: where the runtime comes with the libraries the program
// is linked with, a function in the executable's .preinit_array, which runs before the
// initialisers of every shared library, narrows the process's CPU affinity to the first
// CPU it may use, and the program's first constructor, which runs after them, gives back
// the CPUs it started with; where it comes with the engine's libvips module, the module is
// opened the same way (symbolOfOpenedLibrary). Every team of the runtime is then a team of
// one unless the loop names its own size.
//
// This holds for every OpenMP user in the process: ImageMagick's loops (the BMP forms the
// engine hands to it) also run as teams of one, since ImageMagick sizes its loops by the
// runtime's count. A team size the user sets in OMP_NUM_THREADS or OMP_THREAD_LIMIT is
// made 1 in the program's environment, which child processes inherit. A process with more
// CPUs than a cpu_set_t holds keeps the runtime's own count.
#include "OneCpuOnly.h"

#include <cstring>

namespace {

constinit OneCpuOnly startingCpus;

// The environment's strings are the process's own; a value cut to "1" stays in place.
void teamSizeOfOne(char** environment, const char* name) {
    const std::size_t length = std::strlen(name);
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        char* value = *entry + length;
        if (std::strncmp(*entry, name, length) == 0 && value[0] != '\0') {
            value[0] = '1';
            value[1] = '\0';
        }
    }
}

void runOnOneCpu(int, char**, char** environment) {
    teamSizeOfOne(environment, "OMP_NUM_THREADS=");
    teamSizeOfOne(environment, "OMP_THREAD_LIMIT=");
    startingCpus.narrow();
}

[[gnu::constructor(101)]] void runOnEveryCpu() {
    startingCpus.restore();
}

using Initialiser = void (*)(int, char**, char**);

} // namespace

// Named so that the linker takes this file into the program (see CMakeLists.txt).
extern "C" {
extern const Initialiser tavroOpenMpTeamOfOne;
[[gnu::section(".preinit_array"), gnu::used]] const Initialiser tavroOpenMpTeamOfOne = runOnOneCpu;
}
