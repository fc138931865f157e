/*
 * Queries the standard descriptors directly, bypassing stdio, so a stream redirected to a file or
 * pipe counts as no terminal.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool Terminal::standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool Terminal::standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

unsigned Terminal::standardErrorColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}
