#include "ProgramRun.h"

#include "RetryOnInterrupt.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// Reads both pipes until they close; with a kill time, sends SIGKILL to pid at that time,
// and with killAtFirstOutput as soon as standard output arrives; calls whileRunning, when
// set, between reads and at least every 5 ms.
void drain(int outFd, int errFd, std::string& out, std::string& err, pid_t pid,
           int killAfterMilliseconds, bool killAtFirstOutput, bool& killed,
           const std::function<void(int)>& whileRunning) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = outFd < 0 ? 1 : 2;
    char buffer[65536];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMilliseconds);
    while (open > 0) {
        int timeout = -1;
        if (whileRunning) {
            whileRunning(pid);
            timeout = 5;
        }
        if (killAfterMilliseconds >= 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                killed = true;
            } else if (timeout < 0 || left.count() < timeout) {
                timeout = static_cast<int>(left.count());
            }
        }
        const int ready = retryOnInterrupt([&] { return poll(fds, 2, timeout); });
        if (ready == 0) {
            continue;
        }
        if (ready < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n =
                retryOnInterrupt([&] { return read(fds[i].fd, buffer, sizeof buffer); });
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
                if (i == 0 && killAtFirstOutput && !killed) {
                    kill(pid, SIGKILL);
                    killed = true;
                }
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Removes every whole line that starts with prefix, at the start of the text or after a
// newline or a carriage return (after a status line erased on a terminal).
void removeLines(std::string& text, std::string_view prefix) {
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') {
            at += prefix.size();
            continue;
        }
        const std::size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
}

// With VIPS_LEAK set (as the tests run), libvips prints at its shutdown a thread count on
// standard output and a memory summary on standard error, and before that summary a
// report of whatever it still holds. The two lines are no output of the program; a
// report fails the test, as does a sanitizer's report.
void checkShutdown(ProgramResult& result) {
    // A sanitized program's leak or error report, whatever the test checks of the run.
    if (result.err.find("Sanitizer") != std::string::npos) {
        ADD_FAILURE() << "the program's sanitizer reports:\n" << result.err;
    }
    removeLines(result.out, "vips_threadset_free: peak of ");
    // The same, where standard output shares standard error's terminal.
    removeLines(result.err, "vips_threadset_free: peak of ");
    removeLines(result.err, "memory: high-water mark ");
    for (const char* leak : {"objects alive:", "memory: ", "files: ", "error buffer: ",
                             "buffers leaked", "active renders", "windows"}) {
        if (result.err.find(leak) != std::string::npos) {
            ADD_FAILURE() << "libvips reports what it still holds at shutdown:\n" << result.err;
            return;
        }
    }
}

// errFds[0]: the master to read, errFds[1]: the terminal the program writes to.
void openTerminal(int errFds[2]) {
    errFds[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (errFds[0] < 0 || grantpt(errFds[0]) != 0 || unlockpt(errFds[0]) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    errFds[1] = open(ptsname(errFds[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (errFds[1] < 0 || tcgetattr(errFds[1], &mode) != 0) {
        throw std::runtime_error("cannot open the pseudo-terminal");
    }
    cfmakeraw(&mode);
    tcsetattr(errFds[1], TCSANOW, &mode);
}

} // namespace

ProgramResult ProgramRun::run() const {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (errorOnTerminal || output == Output::Terminal) {
        openTerminal(errPipe);
    } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (output) {
    case Output::Pipe:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Output::Full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Output::ClosedPipe:
        // Closed before the program starts, so its first write already fails.
        close(outPipe[0]);
        outPipe[0] = -1;
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        break;
    case Output::Terminal:
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }

    std::vector<std::string> argumentStorage;
    argumentStorage.push_back(program);
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentStorage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The given entries replace inherited ones of the same name.
    std::vector<std::string> environmentStorage(environment.begin(), environment.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        const std::string name = inherited.substr(0, inherited.find('='));
        bool replaced = false;
        for (const std::string& given : environment) {
            replaced = replaced || given.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            environmentStorage.push_back(inherited);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : environmentStorage) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramResult result;
    if (output != Output::Pipe && outPipe[0] >= 0) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    if (spawned != 0) {
        if (outPipe[0] >= 0) {
            close(outPipe[0]);
        }
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
    drain(outPipe[0], errPipe[0], result.out, result.err, pid, killAfterMilliseconds,
          killAtFirstOutput, result.killed, whileRunning);
    int status = 0;
    rusage usage{};
    retryOnInterrupt([&] { return wait4(pid, &status, 0, &usage); });
    result.peakKibibytes = usage.ru_maxrss;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    checkShutdown(result);
    return result;
}

ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const std::string& workingFolder) {
    ProgramRun run;
    run.arguments = arguments;
    run.workingFolder = workingFolder;
    return run.run();
}
