// The status line's bytes on standard error: drawn in place, blanked before every other
// line and drawn again after it, blanked when cleared.
#include "StatusConsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Runs calls with standard error sent into a pipe, and returns what they wrote.
template <typename Calls> std::string standardErrorOf(Calls calls) {
    int pipeFds[2];
    EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int saved = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[1]);
    calls();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    return bytes;
}

} // namespace

TEST(StatusConsole, OtherLinesEraseTheStatusLineAndItComesBackBelowThem) {
    const std::string written = standardErrorOf([] {
        StatusConsole::writeLine("before\n");
        StatusConsole::showStatus("3 of 9");
        StatusConsole::writeLine("TavroImageResizer: a.png: not an image\n");
        StatusConsole::showStatus("4 of 9, longer");
        StatusConsole::showStatus("5 of 9");
        StatusConsole::clearStatus();
        StatusConsole::clearStatus();
        StatusConsole::writeLine("after\n");
    });
    EXPECT_EQ(written, "before\n"
                       "\r3 of 9"
                       "\r      \rTavroImageResizer: a.png: not an image\n3 of 9"
                       "\r4 of 9, longer"
                       "\r5 of 9        "
                       "\r      \r"
                       "after\n");
}
