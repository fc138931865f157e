/*
 * Subtracts the threads of the user's processes, summed from /proc, from the soft process limit.
 * The count is a snapshot, since tasks may start or end during the walk.
 */
#include "TaskRoom.h"

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The threads of the process /proc/<name> when its real user is uid, else 0.
unsigned tasksOf(const char* name, uid_t uid) {
    const std::string path = std::string("/proc/") + name + "/status";
    std::FILE* status = std::fopen(path.c_str(), "re");
    // A process may have ended since its directory entry was read; it then counts as 0.
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    bool ours = false;
    unsigned threads = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long real = 0;
        // The first number of the Uid line is the real user ID. That line comes before Threads in
        // the status file, so ours is settled when the loop breaks.
        if (std::sscanf(line, "Uid: %lu", &real) == 1) {
            ours = real == uid;
        } else if (std::sscanf(line, "Threads: %u", &threads) == 1) {
            break;
        }
    }
    std::fclose(status);
    return ours ? threads : 0;
}

} // namespace

unsigned TaskRoom::left() {
    rlimit limit{};
    const uid_t uid = ::getuid();
    if (uid == 0 || ::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kCountedBelow) {
        return kUnlimited;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return kUnlimited;
    }
    unsigned used = 0;
    while (const dirent* entry = ::readdir(processes)) {
        // Only process directories in /proc have names that start with a digit.
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            used += tasksOf(entry->d_name, uid);
        }
    }
    ::closedir(processes);
    // The comparison keeps the unsigned subtraction from wrapping: a limit of 500 with 480 used
    // leaves 20, with 510 used 0.
    return used >= limit.rlim_cur ? 0 : static_cast<unsigned>(limit.rlim_cur - used);
}
