// The GIF quantiser (libimagequant) runs its loops as OpenMP teams of one thread per core
// the process may use, and its palette depends on the team's size: a copy would differ
// between machines and CPU affinities, and its threads would only spin, since files are
// already worked on one per core. The program defines the two OpenMP entry points that the
// quantiser calls, and exports them (see CMakeLists.txt), so that each of its parallel
// loops runs as a team of one on the calling thread, the same on every machine.
//
// A team of one is its calling thread: inside the loop body the OpenMP runtime then reports
// thread 0 of 1, as it does outside any parallel region.
extern "C" {

int omp_get_max_threads() {
    return 1;
}

void GOMP_parallel(void (*body)(void*), void* data, unsigned /*threads*/, unsigned /*flags*/) {
    body(data);
}

} // extern "C"
