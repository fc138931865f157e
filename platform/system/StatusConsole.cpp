#include "StatusConsole.h"

#include "RetryOnInterrupt.h"

#include <mutex>
#include <unistd.h>

namespace {

std::mutex statusMutex;
// The status line as drawn; empty while none is shown.
std::string shown;

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            retryOnInterrupt([&] { return ::write(STDERR_FILENO, bytes.data(), bytes.size()); });
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Blanks over the status line shown, so that what follows starts at its first column on
// any terminal and in any file.
void appendErase(std::string& bytes) {
    if (!shown.empty()) {
        bytes.append("\r").append(shown.size(), ' ').append("\r");
    }
}

} // namespace

void StatusConsole::writeLine(std::string_view line) {
    const std::lock_guard lock(statusMutex);
    std::string bytes;
    appendErase(bytes);
    bytes.append(line);
    bytes.append(shown);
    writeAll(bytes);
}

void StatusConsole::showStatus(std::string_view text) {
    const std::lock_guard lock(statusMutex);
    std::string bytes = "\r";
    bytes.append(text);
    // What is left of a longer line before is blanked.
    if (shown.size() > text.size()) {
        bytes.append(shown.size() - text.size(), ' ');
    }
    shown = text;
    writeAll(bytes);
}

void StatusConsole::clearStatus() {
    const std::lock_guard lock(statusMutex);
    std::string bytes;
    appendErase(bytes);
    shown.clear();
    writeAll(bytes);
}
