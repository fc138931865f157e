// The one writer of standard error while a run may show a status line there: a line of
// text redrawn in place (carriage return, no newline), which every other line written
// through writeLine first erases and then draws again below itself. Safe to call from any
// thread; a failed write is dropped, as there is nowhere left to report it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class StatusConsole {
public:
    // Writes one whole line (its newline included) to standard error, erasing the status
    // line first and drawing it again after the line.
    static void writeLine(std::string_view line);
    // Draws text as the status line in place of the one shown.
    static void showStatus(std::string_view text);
    // Erases the status line; nothing is drawn until the next showStatus.
    static void clearStatus();
    // True while a status line is shown on the terminal that standard output also goes to
    // (a quick check, for every write of standard output).
    static bool coversOutput();
    // Runs write, which writes and flushes standard output, with the status line erased
    // before and drawn again after.
    static void aroundOutput(const std::function<void()>& write);
};
