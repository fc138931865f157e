// Watches the files worked on in this process: when one's work passes its time limit
// (FileTimeLimit, from when it began, its decodes adding their allowance), the expiry call
// runs on the watchdog's own thread. That thread runs only while a file is watched, so
// that a process that is to fork runs no thread of its own meanwhile, or, for a process
// that never forks, from the first watch to the end. Where it cannot be started the files
// go unwatched. Throws nothing.
#pragma once

#include "FileTimeLimit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Korin {

class FileWatchdog {
public:
    using Expired = std::function<void(const wchar_t* source, FileTimeLimit::Duration limit)>;

    // lingers: the thread stays from the first watch to the end.
    FileWatchdog(Expired expired, bool lingers);
    ~FileWatchdog();
    FileWatchdog(const FileWatchdog&) = delete;
    FileWatchdog& operator=(const FileWatchdog&) = delete;

    // The work on source done on the calling thread while the watch lives.
    class Watch final : public FileTimeLimit::Listener {
    public:
        Watch(FileWatchdog& dog, const wchar_t* source);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        void working(std::uint64_t pixels) override;
        void waited(std::chrono::steady_clock::duration time) override;

    private:
        friend class FileWatchdog;
        std::chrono::steady_clock::time_point deadline() const;

        FileWatchdog& dog;
        const wchar_t* source;
        const std::chrono::steady_clock::time_point began;
        std::uint64_t decoded = 0;                    // guarded by the dog's lock
        std::chrono::steady_clock::duration paused{}; // guarded by the dog's lock
    };

private:
    void add(Watch* watch);
    void remove(Watch* watch);
    void watchUntilNoneLeft();

    const Expired expired;
    const bool lingers;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Watch*> watches; // guarded by lock
    bool running = false;        // guarded by lock
    bool stopping = false;       // guarded by lock
    std::thread thread;          // guarded by lock
};

} // namespace Korin
