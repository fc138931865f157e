/*
 * Counts files as they are reported and turns the counts and the elapsed time into one line of
 * text. fileWritten updates the counts on each call but hands a line to the console only once the
 * redraw interval has passed, and the destructor erases it only if one was drawn.
 */
#include "RunProgress.h"

#include "StatusConsole.h"
#include "Terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Korin {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// "42s", "5m07s", "2h05m".
std::string durationText(double seconds) {
    // Rounded before the unit is chosen, so 59.6 seconds gives "1m00s" and not "60s".
    const long long whole = std::llround(seconds);
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%llds", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, whole / 60 % 60);
    }
    return text;
}

} // namespace

RunProgress::RunProgress(int total)
    : total(total), columns(Terminal::standardErrorColumns()), start(Clock::now()) {}

RunProgress::~RunProgress() {
    if (drawn) {
        StatusConsole::clearStatus();
    }
}

void RunProgress::fileWritten(bool copied) {
    ++done;
    if (!copied) {
        ++failed;
    }
    const Clock::time_point now = Clock::now();
    // The first file draws at once; a skipped redraw loses no count, since the next line drawn
    // includes it.
    if (drawn && now - lastDrawn < kRedrawInterval) {
        return;
    }
    drawn = true;
    lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    StatusConsole::showStatus(statusText(done, total, failed, seconds, columns));
}

std::string RunProgress::statusText(int done, int total, int failed, double seconds,
                                    unsigned columns) {
    // Keeps the images left, total - done, from going negative when more files arrive than were
    // expected.
    total = std::max(total, done);
    std::string text = std::to_string(done) + " of " + std::to_string(total) + " images, " +
                       std::to_string(failed) + " failed";
    if (done > 0 && seconds > 0) {
        const double rate = done / seconds;
        char figure[32];
        std::snprintf(figure, sizeof figure, rate < 10 ? "%.1f" : "%.0f", rate);
        // With 30 of 120 done in 12 seconds the rate is 2.5, so 90 / 2.5 gives "36s left".
        text += std::string(", ") + figure + " images/s, " + durationText((total - done) / rate) +
                " left";
    }
    // The last column stays free: a line that fills it wraps on some terminals.
    if (columns > 0 && text.size() >= columns) {
        text.resize(columns - 1);
    }
    return text;
}

} // namespace Korin
