// Redirects the console output of the thread that creates it, standard output and
// standard error apart, into buffers of its own until it is destroyed. Captures nest: the
// innermost one receives the text.
#pragma once

#include <string>
#include <string_view>

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& text() const { return buffer; }
    std::string take() { return std::move(buffer); }

    void append(std::string_view bytes) { buffer.append(bytes); }

    // What was bound for standard error.
    const std::string& errorText() const { return errors; }
    std::string takeErrors() { return std::move(errors); }
    void appendError(std::string_view bytes) { errors.append(bytes); }

private:
    std::string buffer;
    std::string errors;
    ConsoleCapture* outer;
};
