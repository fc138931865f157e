// The wall time one file's work may take before it is given up: a floor, plus an allowance
// for each megapixel it decodes and writes, so a large picture gets the time it needs while
// a stalled worker or a decoder looping on a hostile file is not waited on for ever. The
// engine notes each picture's pixels as its decode begins; whoever watches the work
// listens on the thread that does it.
#pragma once

#include <chrono>
#include <cstdint>

class FileTimeLimit {
public:
    using Duration = std::chrono::milliseconds;

    // For every file of the benchmark trees, reduced or enlarged, the limit is over ten
    // times what its work takes on one core.
    static constexpr Duration kFloor = std::chrono::seconds(30);
    static constexpr Duration kPerMegapixel = std::chrono::seconds(2);

    // The limit for work that has noted this many pixels so far.
    static Duration forPixels(std::uint64_t pixels);

    // Told of the pixels of each decode that begins on the thread it listens on, and of
    // the time that thread waited for the memory budget, which does not count.
    class Listener {
    public:
        virtual void working(std::uint64_t pixels) = 0;
        virtual void waited(std::chrono::steady_clock::duration time) = 0;

    protected:
        ~Listener() = default;
    };
    // The listener of the calling thread (null: none); it outlives its use.
    static void listenOnThisThread(Listener* listener);
    // Called as a decode begins: the pixels it decodes plus those of the copy made of them.
    static void notePixels(std::uint64_t pixels);
    // Called by the memory budget after a wait of this process's own.
    static void noteWaited(std::chrono::steady_clock::duration time);

    // For tests that must see a limit pass: the floor and allowance from now on. Set
    // before any work starts.
    static void setForTests(Duration floor, Duration perMegapixel);
};
