// The status line of a resize run on standard error: images done of the total, failed,
// images a second and time left, redrawn as files are written, at most ten times a second,
// and erased when the object ends. Its calls come one at a time, in walk order.
#pragma once

#include "Object.h"

#include <chrono>
#include <string>

namespace Korin {

class RunProgress : public Object {
public:
    using Clock = std::chrono::steady_clock;

    // total: the images the run expects; the line never shows fewer than it has met.
    explicit RunProgress(int total);
    // Sets the total and starts the clock of the rate.
    void begin(int images) {
        total = images;
        start = Clock::now();
    }
    ~RunProgress() override;
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // One file's lines have been written; copied tells whether it got its copy.
    void fileWritten(bool copied);

    // The line for done images of total (failed of them) after seconds, cut to fit
    // columns (0: no limit) so that it never wraps.
    static std::string statusText(int done, int total, int failed, double seconds,
                                  unsigned columns);

private:
    int total;
    int done = 0;
    int failed = 0;
    unsigned columns;
    Clock::time_point start;
    Clock::time_point lastDrawn;
    bool drawn = false;
};

} // namespace Korin
