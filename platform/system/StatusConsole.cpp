#include "StatusConsole.h"

#include "DescriptorIo.h"
#include "Terminal.h"

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex statusMutex;
// The status line as drawn; empty while none is shown.
std::string shown;
// Whether a line is shown and standard output is a terminal, read without the lock.
std::atomic<bool> overOutput{false};
// Asked once, at the first status line.
int outputIsTerminal = -1;

// A failed write is dropped: there is nowhere left to report it.
void writeAll(std::string_view bytes) {
    (void)::writeAll(STDERR_FILENO, bytes.data(), bytes.size());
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
    if (outputIsTerminal < 0) {
        outputIsTerminal = Terminal::standardOutputIsTerminal() ? 1 : 0;
    }
    overOutput = !shown.empty() && outputIsTerminal == 1;
    writeAll(bytes);
}

void StatusConsole::clearStatus() {
    const std::lock_guard lock(statusMutex);
    std::string bytes;
    appendErase(bytes);
    shown.clear();
    overOutput = false;
    writeAll(bytes);
}

bool StatusConsole::coversOutput() {
    return overOutput.load(std::memory_order_relaxed);
}

void StatusConsole::aroundOutput(const std::function<void()>& write) {
    const std::lock_guard lock(statusMutex);
    std::string bytes;
    appendErase(bytes);
    writeAll(bytes);
    write();
    if (!shown.empty()) {
        writeAll("\r" + shown);
    }
}
