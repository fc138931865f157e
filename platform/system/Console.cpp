/*
 * Routes text either to the calling thread's innermost capture or to the process's standard
 * streams. The print functions format into a string and hand it to write, which picks the
 * destination; writeError makes the same choice for errors. A failure of standard output is not
 * returned by these calls but kept in outputFailure, which stops later writes and decides what
 * finishOutput returns.
 */
#include "Console.h"

#include "ConsoleCapture.h"
#include "StatusConsole.h"
#include "TextCodec.h"
#include "TextFormat.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

thread_local ConsoleCapture* currentCapture = nullptr;

// The errno of the first failed write or flush of standard output; 0 while none failed.
std::atomic<int> outputFailure{0};

// The exchange succeeds only while the value is still 0, so the first failure wins across threads:
// ENOSPC followed by EPIPE stays ENOSPC. An error of 0 is stored as EIO, because 0 means that
// nothing failed.
void noteFailure(int error) {
    int none = 0;
    outputFailure.compare_exchange_strong(none, error == 0 ? EIO : error);
}

} // namespace

ConsoleCapture::ConsoleCapture() : outer(currentCapture) {
    currentCapture = this;
}

// Captures must end in the reverse order of their creation, on the thread that made them;
// otherwise currentCapture is left at the wrong one.
ConsoleCapture::~ConsoleCapture() {
    currentCapture = outer;
}

namespace Console {

int wprintf(const wchar_t* format, ...) {
    std::wstring text;
    va_list arguments;
    va_start(arguments, format);
    const bool formatted = TextFormat::formatWide(text, format, arguments);
    va_end(arguments);
    if (!formatted) {
        return -1;
    }
    write(TextCodec::encodeForLocale(text));
    return static_cast<int>(text.size());
}

int printf(const char* format, ...) {
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    const bool formatted = TextFormat::formatNarrow(text, format, arguments);
    va_end(arguments);
    if (!formatted) {
        return -1;
    }
    write(text);
    return static_cast<int>(text.size());
}

namespace {

void writeBytes(std::string_view bytes) {
    // Cleared first, so that an errno left by an earlier call is not recorded as this write's
    // reason.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        noteFailure(errno);
    }
}

} // namespace

void write(std::string_view bytes) {
    if (ConsoleCapture* capture = currentCapture) {
        capture->append(bytes);
    } else {
        writeStandardOutput(bytes);
    }
}

void writeStandardOutput(std::string_view bytes) {
    // Once output has failed, what follows is lost anyway.
    if (outputFailure.load() != 0 || bytes.empty()) {
        return;
    }
    if (StatusConsole::coversOutput()) {
        StatusConsole::aroundOutput([bytes] {
            writeBytes(bytes);
            // Without this flush the bytes could stay in the stdout buffer until the status line
            // is shown again.
            flush();
        });
    } else {
        writeBytes(bytes);
    }
}

void writeError(std::string_view bytes) {
    if (ConsoleCapture* capture = currentCapture) {
        capture->appendError(bytes);
    } else {
        writeStandardError(bytes);
    }
}

void writeStandardError(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    flush();
    // Past a status line that may be shown there.
    StatusConsole::writeLine(bytes);
}

void flush() {
    errno = 0;
    if (std::fflush(stdout) != 0) {
        noteFailure(errno);
    }
}

void noteOutputFailure(int error) {
    noteFailure(error);
}

bool finishOutput(const char* programName) {
    flush();
    const int error = outputFailure.load();
    if (error == 0) {
        return true;
    }
    const std::string line = std::string(programName) +
                             ": cannot write to standard output: " + std::strerror(error) + "\n";
    // Best effort: there is nowhere left to report a failed standard error.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return false;
}

} // namespace Console
