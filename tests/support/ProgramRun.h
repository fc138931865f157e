// Runs the built program with arguments, in a working folder and with extra environment,
// and collects its standard output, standard error and exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int exitStatus = -1; // -1 when it did not exit normally
    bool killed = false;
    long peakKibibytes = 0; // the program's peak resident set, not its children's
};

struct ProgramRun {
    // Where the program's standard output goes: a pipe the test reads, no descriptor at
    // all, a device that is always full, a pipe whose reading end is already closed, or
    // the pseudo-terminal of standard error (which then carries both into err).
    enum class Output { Pipe, Closed, Full, ClosedPipe, Terminal };

    std::vector<std::string> arguments;
    std::string workingFolder;            // empty: the test's own
    std::vector<std::string> environment; // "NAME=value", added to the test's own
    std::string program = TAVRO_PROGRAM_PATH;
    int killAfterMilliseconds = -1; // >= 0: SIGKILL the program after that long
    Output output = Output::Pipe;   // anything but Pipe leaves ProgramResult::out empty
    // Standard error on a pseudo-terminal in raw mode (no newline translation), whose
    // bytes the test reads from its master, instead of a pipe.
    bool errorOnTerminal = false;
    bool killAtFirstOutput = false; // SIGKILL the program once standard output arrives
    // Called with the program's process id every few milliseconds until its output ends.
    std::function<void(int pid)> whileRunning;

    ProgramResult run() const;
};

// Shortcut: runs the program with these arguments.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const std::string& workingFolder = "");
