/*
 * Works out a time limit from a pixel count, and hands notes of pixels and of waits to the
 * listener set for the calling thread; on a thread without one they are dropped.
 */
#include "FileTimeLimit.h"

namespace {

FileTimeLimit::Duration floorInUse = FileTimeLimit::kFloor;
FileTimeLimit::Duration perMegapixelInUse = FileTimeLimit::kPerMegapixel;
thread_local FileTimeLimit::Listener* listenerOfThread = nullptr;

} // namespace

// With the default values, 12,000,000 pixels give 30,000 ms plus 2,000 * 12 ms, so 54 s.
FileTimeLimit::Duration FileTimeLimit::forPixels(std::uint64_t pixels) {
    return floorInUse + Duration(static_cast<Duration::rep>(
                            static_cast<double>(perMegapixelInUse.count()) * pixels / 1e6));
}

void FileTimeLimit::listenOnThisThread(Listener* listener) {
    listenerOfThread = listener;
}

void FileTimeLimit::notePixels(std::uint64_t pixels) {
    if (listenerOfThread != nullptr) {
        listenerOfThread->working(pixels);
    }
}

void FileTimeLimit::noteWaited(std::chrono::steady_clock::duration time) {
    if (listenerOfThread != nullptr) {
        listenerOfThread->waited(time);
    }
}

void FileTimeLimit::setForTests(Duration floor, Duration perMegapixel) {
    floorInUse = floor;
    perMegapixelInUse = perMegapixel;
}
