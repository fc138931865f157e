// Standard output as one byte stream shared by the wide and the narrow formatted print,
// so lines appear in the order they are written. A thread that holds a ConsoleCapture
// prints into that capture's buffer instead. Every byte bound for standard output passes
// writeStandardOutput and flush, which remember whether it failed; a status line shown on
// the same terminal (StatusConsole) is erased around each write.
#pragma once

#include <string>
#include <string_view>

namespace Console {

// Formats wide text and writes it encoded for the locale in force. Wide text arguments
// are marked %ls. Returns the number of wide characters formatted, or -1.
int wprintf(const wchar_t* format, ...);

// Formats narrow text and writes its bytes unchanged. Returns the bytes written, or -1.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes bytes to this thread's capture, or to standard output when it has none.
void write(std::string_view bytes);

// Writes bytes to standard output itself, whatever capture this thread holds. A failed
// write is remembered, not reported; nothing more is written after it.
void writeStandardOutput(std::string_view bytes);

// Writes bytes bound for standard error to this thread's capture, or, when it has none,
// to standard error (after flushing standard output, so that the lines of both streams
// keep their order where they meet).
void writeError(std::string_view bytes);

// Writes bytes to standard error itself as writeError does without a capture.
void writeStandardError(std::string_view bytes);

// Flushes standard output, remembering a failure as a failed write.
void flush();

// Counts standard output as failed with this errno (for one found closed at start).
void noteOutputFailure(int error);

// Flushes standard output. When any write or flush of it failed, prints one line naming
// the first failure's reason to standard error and returns false.
bool finishOutput(const char* programName);

} // namespace Console
