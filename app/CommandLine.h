// Takes the options off the front of the argument vector into ProgramOptions. An option is
// a leading word that begins with '-' and does not end with '/'; "--" ends the options and
// a lone "-" is an operand. Options are read from left to right: --help and --version act
// at once, an unknown option or a missing value is a usage error. Throws nothing.
#pragma once

#include "Object.h"
#include "ProgramOptions.h"

#include <functional>
#include <span>
#include <string>

namespace Korin {

class CommandLine : public Object {
public:
    struct Option {
        const wchar_t* longName;  // "--help"
        const wchar_t* shortName; // "-h", or null
        // The value's name in the help ("K/N"), or null for an option that takes none. The
        // value is the next word, or follows '=' in the long form.
        const wchar_t* valueName;
        const wchar_t* help; // one line for --help, no final period
        // Records the option (value is null for one that takes none); returns an error
        // message, or an empty text when the option is accepted.
        std::function<std::wstring(ProgramOptions& options, const wchar_t* value)> apply;
    };

    // The program's own options.
    static std::span<const Option> programOptions();

    // One line per option, in table order: "  -h, --help      Print ...\n", the names of
    // every option in one column and their help texts in the next.
    static std::wstring helpText(std::span<const Option> options = programOptions());

    explicit CommandLine(std::span<const Option> options = programOptions());

    // argv[0], the program, is not looked at.
    ProgramOptions parse(int argc, const wchar_t* const argv[]) const;

private:
    // Reads the option at argv[next] and its value, and moves next past them. Returns the
    // error message, or an empty text.
    std::wstring takeOption(ProgramOptions& result, int argc, const wchar_t* const argv[],
                            int& next) const;

    std::span<const Option> options;
};

} // namespace Korin
