/*
 * Text is formatted completely in memory, then sent in one piece to the thread's innermost capture
 * or to stdout. Captures nest: each remembers the one before it and puts it back when it ends, so
 * they must end in reverse order, on the thread that made them.
 */
#include "platform/Console.h"

#include "platform/ConsoleCapture.h"
#include "platform/TextCodec.h"
#include "platform/TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace {

thread_local ConsoleCapture* currentCapture = nullptr;

} // namespace

ConsoleCapture::ConsoleCapture() : outer(currentCapture) {
    currentCapture = this;
}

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
    // Nothing has been written at this point, so a failed format leaves no partial line.
    if (!formatted) {
        return -1;
    }
    write(TextCodec::encodeForLocale(text));
    // Counts wide characters, not encoded bytes: one é counts 1 though UTF-8 writes 2 bytes.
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

void write(std::string_view bytes) {
    if (ConsoleCapture* capture = currentCapture) {
        capture->append(bytes);
    } else {
        writeStandardOutput(bytes);
    }
}

void writeStandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void flush() {
    std::fflush(stdout);
}

} // namespace Console
