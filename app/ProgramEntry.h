// The program entry on wide arguments: starts the imaging library, takes the options off
// (CommandLine), prints the usage or the version where they ask for it and the usage for a
// wrong option or operand count, sets the locale, checks the image folder, runs one of the
// two modes and prints the report of any Exception that reaches it.
#pragma once

namespace Korin {

enum ExitStatus {
    EXIT_STATUS_DONE = 0,
    // The run ended with an exception report, its parameter can resize no image, or it
    // found no image to resize.
    EXIT_STATUS_FAILED = 1,
    // A wrong option or operand count: the usage was printed.
    EXIT_STATUS_USAGE = 2,
    // The resize finished, but some of the images it owns got no copy.
    EXIT_STATUS_PARTIAL = 3,
};

int runProgram(int argc, wchar_t* argv[]);

// Ends a run with the status runProgram returned: writes out what standard output still
// holds, and turns a finished run whose standard output failed into EXIT_STATUS_FAILED
// with one line on standard error. The work of the run is done whatever its output did.
int finishRun(int status);

} // namespace Korin
