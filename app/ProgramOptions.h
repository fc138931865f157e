// What the command line asks for, as CommandLine reads it: the action, the resize mode's
// options, and the operands (the folders and the resize parameter) left once the options
// are taken off. The entry hands it on to the mode it runs.
#pragma once

#include "CopyOptions.h"
#include "Shard.h"

#include <optional>
#include <string>
#include <vector>

namespace Korin {

struct ProgramOptions {
    enum class Action {
        RUN,           // run the mode the operand count chooses
        PRINT_USAGE,   // --help
        PRINT_VERSION, // --version
        USAGE_ERROR,   // a wrong option: print error, then the usage
    };

    Action action = Action::RUN;
    // With USAGE_ERROR: what was wrong, naming the option as typed.
    std::wstring error;
    // --shard K/N: resize only the files of shard K of N.
    std::optional<Shard> shard;
    // --update: keep the copies made from the same source with the same parameter.
    bool update = false;
    // --progress (true) or --no-progress (false), the last given; unset: a status line
    // when standard error is a terminal and standard output is not.
    std::optional<bool> progress;
    // --fit or --fill, --shrink-only, --quality Q and --format F: how each copy is made.
    CopyOptions copy;
    bool qualityGiven = false;
    // --jobs N: at most N files at once; unset: one per core the run may use.
    std::optional<unsigned> jobs;
    // The words after the options, as typed; they point into the argument vector.
    std::vector<const wchar_t*> operands;
};

} // namespace Korin
