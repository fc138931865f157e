#include "CommandLine.h"

#include <string_view>

namespace Korin {
namespace {

using Action = ProgramOptions::Action;

std::wstring setAction(ProgramOptions& options, Action action) {
    options.action = action;
    return {};
}

const CommandLine::Option kProgramOptions[] = {
    {L"--help", L"-h", false,
     [](ProgramOptions& o, const wchar_t*) { return setAction(o, Action::PRINT_USAGE); }},
    {L"--version", L"-V", false,
     [](ProgramOptions& o, const wchar_t*) { return setAction(o, Action::PRINT_VERSION); }},
};

bool isOption(std::wstring_view word) {
    return word.size() > 1 && word.front() == L'-' && word.back() != L'/';
}

std::wstring quoted(std::wstring_view text) {
    return L"'" + std::wstring(text) + L"'";
}

} // namespace

std::span<const CommandLine::Option> CommandLine::programOptions() {
    return kProgramOptions;
}

CommandLine::CommandLine(std::span<const Option> options) : options(options) {}

ProgramOptions CommandLine::parse(int argc, const wchar_t* const argv[]) const {
    ProgramOptions result;
    int next = 1;
    while (next < argc && result.action == Action::RUN && isOption(argv[next])) {
        if (std::wstring_view(argv[next]) == L"--") {
            ++next;
            break;
        }
        std::wstring error = takeOption(result, argc, argv, next);
        if (!error.empty()) {
            result.action = Action::USAGE_ERROR;
            result.error = std::move(error);
        }
    }
    result.operands.assign(argv + next, argv + argc);
    return result;
}

std::wstring CommandLine::takeOption(ProgramOptions& result, int argc, const wchar_t* const argv[],
                                     int& next) const {
    const wchar_t* const word = argv[next++];
    const std::wstring_view text = word;
    // A long option's value may follow an '=' in the same word.
    const std::size_t equals = text.starts_with(L"--") ? text.find(L'=') : text.npos;
    const std::wstring_view name = text.substr(0, equals);
    for (const Option& option : options) {
        if (name != option.longName && (option.shortName == nullptr || name != option.shortName)) {
            continue;
        }
        if (!option.takesValue) {
            return equals == text.npos ? option.apply(result, nullptr)
                                       : L"unknown option " + quoted(text);
        }
        if (equals != text.npos) {
            return option.apply(result, word + equals + 1);
        }
        if (next == argc) {
            return L"option " + quoted(text) + L" needs a value";
        }
        return option.apply(result, argv[next++]);
    }
    return L"unknown option " + quoted(text);
}

} // namespace Korin
