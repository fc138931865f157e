// Calls a system call again for as long as it fails with EINTR; returns its last result.
#pragma once

#include <cerrno>

template <typename Call> auto retryOnInterrupt(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}
