// Standard output as one byte stream shared by the wide and the narrow formatted print,
// so lines appear in the order they are written. A thread that holds a ConsoleCapture
// prints into that capture's buffer instead.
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

// Writes bytes to standard output itself, whatever capture this thread holds.
void writeStandardOutput(std::string_view bytes);

void flush();

} // namespace Console
