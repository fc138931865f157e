// The lines that tell a user what failed, on standard error in the one form the program
// uses: "TavroImageResizer: <file as the run prints it>: <reason>" for a file and
// "TavroImageResizer: <reason>" for the whole run. Written through the console, so a file
// job's lines come out with the rest of its output.
#pragma once

#include <string_view>

namespace Korin {

class FailureReport {
public:
    static void file(const wchar_t* path, std::string_view reason);
    static void run(std::string_view reason);
    // "N of M images failed", for a run with failures.
    static void count(int failed, int images);
};

} // namespace Korin
