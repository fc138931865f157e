/*
 * Fills closed standard descriptors, then turns two fatal signals into failed writes.
 */
#include "ProcessStart.h"

#include "Console.h"
#include "RetryOnInterrupt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void prepareProcess() {
    // Goes upwards because open returns the lowest free number: with 0 and 2 closed, 0 is filled
    // before 2.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is the one just found closed.
        const int opened = retryOnInterrupt(
            [descriptor] { return open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY); });
        if (opened >= 0 && opened != descriptor) {
            close(opened);
        }
        // Writes to /dev/null succeed, so the lost output would otherwise go unnoticed.
        if (descriptor == 1) {
            Console::noteOutputFailure(EBADF);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
