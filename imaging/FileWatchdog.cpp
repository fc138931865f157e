/*
 * Keeps the live watches in one list and lets a single thread sleep until the earliest of their
 * deadlines. A watch joins the list when made, and the listener calls it gets from its own thread
 * move its deadline; each such change wakes the watchdog's thread, which then looks for the
 * earliest deadline anew. One mutex guards the list, the watches' counters and the thread's state,
 * and is released for the expiry call.
 */
#include "FileWatchdog.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace Korin {

using Clock = std::chrono::steady_clock;

FileWatchdog::FileWatchdog(Expired expired, bool lingers)
    : expired(std::move(expired)), lingers(lingers) {}

FileWatchdog::~FileWatchdog() {
    std::thread ended;
    {
        const std::lock_guard hold(lock);
        stopping = true;
        ended = std::move(thread);
    }
    changed.notify_all();
    // Joined with the lock released, as the thread must take it again to leave its loop.
    if (ended.joinable()) {
        ended.join();
    }
}

FileWatchdog::Watch::Watch(FileWatchdog& dog, const wchar_t* source)
    : dog(dog), source(source), began(Clock::now()) {
    FileTimeLimit::listenOnThisThread(this);
    dog.add(this);
}

FileWatchdog::Watch::~Watch() {
    FileTimeLimit::listenOnThisThread(nullptr);
    dog.remove(this);
}

void FileWatchdog::Watch::working(std::uint64_t pixels) {
    {
        const std::lock_guard hold(dog.lock);
        decoded += pixels;
    }
    dog.changed.notify_all();
}

void FileWatchdog::Watch::waited(Clock::duration time) {
    {
        const std::lock_guard hold(dog.lock);
        paused += time;
    }
    dog.changed.notify_all();
}

Clock::time_point FileWatchdog::Watch::deadline() const {
    return began + paused + FileTimeLimit::forPixels(decoded);
}

// The thread of an earlier watch may still be on its way out: it is joined first.
void FileWatchdog::add(Watch* watch) {
    std::unique_lock hold(lock);
    watches.push_back(watch);
    if (running) {
        changed.notify_all();
        return;
    }
    // Set before the lock is released, so that another add meanwhile does not start a second
    // thread.
    running = true;
    std::thread ended = std::move(thread);
    hold.unlock();
    if (ended.joinable()) {
        ended.join();
    }
    try {
        std::thread started([this] { watchUntilNoneLeft(); });
        hold.lock();
        thread = std::move(started);
    } catch (const std::system_error&) {
        hold.lock();
        // Lets the next add try again to start a thread.
        running = false;
    }
}

void FileWatchdog::remove(Watch* watch) {
    {
        const std::lock_guard hold(lock);
        const auto found = std::find(watches.begin(), watches.end(), watch);
        // A watch that expired has already been taken off the list.
        if (found != watches.end()) {
            watches.erase(found);
        }
    }
    changed.notify_all();
}

void FileWatchdog::watchUntilNoneLeft() {
    std::unique_lock hold(lock);
    while (!watches.empty() || (lingers && !stopping)) {
        if (watches.empty()) {
            changed.wait(hold);
            continue;
        }
        const auto first =
            std::min_element(watches.begin(), watches.end(), [](const Watch* a, const Watch* b) {
                return a->deadline() < b->deadline();
            });
        const Watch* watch = *first;
        if (Clock::now() >= watch->deadline()) {
            // Given up: watched no more.
            const std::wstring source = watch->source;
            const FileTimeLimit::Duration limit = FileTimeLimit::forPixels(watch->decoded);
            watches.erase(first);
            // Source and limit are copies by now: once the lock is free, the file's work may end
            // and destroy its Watch.
            hold.unlock();
            expired(source.c_str(), limit);
            hold.lock();
            continue;
        }
        const Clock::time_point until = watch->deadline();
        changed.wait_until(hold, until);
    }
    // Set under the same hold of the lock that found the list empty: an add comes either before it
    // and is watched, or after it and starts a new thread.
    running = false;
}

} // namespace Korin
