// Redirects the console output of the thread that creates it into a buffer of its own
// until it is destroyed. Captures nest: the innermost one receives the text.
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

private:
    std::string buffer;
    ConsoleCapture* outer;
};
