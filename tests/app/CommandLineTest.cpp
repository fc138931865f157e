// The option grammar over a table with options that take a value, as later options will.
#include "CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Korin::CommandLine;
using Korin::ProgramOptions;

namespace {

// What a parse left behind. The starting text "(none)" tells an option that was never given from
// one given with an empty value, as "--shard=" does.
struct Parsed {
    std::wstring shard = L"(none)";
    bool update = false;
    ProgramOptions options;
};

// Parses the words with a small table of its own. The callbacks record what they receive in parsed
// through a captured reference, so the result shows both what they were given and what the parser
// returned.
Parsed parse(const std::vector<const wchar_t*>& arguments) {
    Parsed parsed;
    // An entry holds the long name, the short name or null, the value's placeholder or null for an
    // option without a value, the help text and the callback. A callback returns an empty string
    // to accept and an error message to refuse.
    const CommandLine::Option table[] = {
        {L"--shard", L"-s", L"K/N", L"Resize one shard",
         [&parsed](ProgramOptions&, const wchar_t* value) -> std::wstring {
             if (std::wstring(value) == L"bad") {
                 return L"invalid shard 'bad'";
             }
             parsed.shard = value;
             return {};
         }},
        {L"--update", nullptr, nullptr, L"Keep current copies",
         [&parsed](ProgramOptions&, const wchar_t*) {
             parsed.update = true;
             return std::wstring();
         }},
    };
    // The parser expects the program's name first, as main receives it; it must not turn up among
    // the operands.
    std::vector<const wchar_t*> argv = {L"program"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Replaces options as a whole after the callbacks have run, so they record into shard and
    // update, which this leaves alone.
    parsed.options = CommandLine(table).parse(static_cast<int>(argv.size()), argv.data());
    return parsed;
}

} // namespace

TEST(CommandLine, OptionValues) {
    struct Case {
        std::vector<const wchar_t*> arguments;
        std::wstring shard;
        bool update;
        std::vector<std::wstring> operands;
    };
    // "-s 3/4" leaves no operands and is still a RUN: how many operands a mode needs is not judged
    // here.
    const Case cases[] = {
        {{L"--shard", L"1/4", L"a/"}, L"1/4", false, {L"a/"}},
        {{L"--shard=2/4", L"--update", L"a/", L"b/", L"50%"}, L"2/4", true, {L"a/", L"b/", L"50%"}},
        {{L"-s", L"3/4"}, L"3/4", false, {}},
        // The word after an option that takes a value is its value, whatever it looks like.
        {{L"--shard", L"-x/", L"--update"}, L"-x/", true, {}},
        {{L"--shard="}, L"", false, {}},
        // Options stop at the first operand.
        {{L"a/", L"--update", L"--shard", L"1/4"},
         L"(none)",
         false,
         {L"a/", L"--update", L"--shard", L"1/4"}},
    };
    for (const Case& c : cases) {
        // Reads the first word, so a case needs at least one argument.
        SCOPED_TRACE(testing::PrintToString(c.arguments.size()) + " words, first " +
                     testing::PrintToString(std::wstring(c.arguments[0])));
        const Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.options.action, ProgramOptions::Action::RUN);
        EXPECT_EQ(parsed.shard, c.shard);
        EXPECT_EQ(parsed.update, c.update);
        EXPECT_EQ(std::vector<std::wstring>(parsed.options.operands.begin(),
                                            parsed.options.operands.end()),
                  c.operands);
    }
}

TEST(CommandLine, WrongOptionsAreUsageErrors) {
    struct Case {
        std::vector<const wchar_t*> arguments;
        std::wstring error;
    };
    // The message names the option as it was typed, "-s" and not "--shard". The form with "="
    // belongs to long names of options that take a value, so "-s=1/4" and "--update=yes" are
    // unknown, and a shortened "--shar" is not completed.
    const Case cases[] = {
        {{L"--shard"}, L"option '--shard' needs a value"},
        {{L"--update", L"-s"}, L"option '-s' needs a value"},
        {{L"--shard", L"bad", L"a/"}, L"invalid shard 'bad'"},
        {{L"-s=1/4"}, L"unknown option '-s=1/4'"},
        {{L"--update=yes"}, L"unknown option '--update=yes'"},
        {{L"--shar", L"1/4"}, L"unknown option '--shar'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments[0])));
        const Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.options.action, ProgramOptions::Action::USAGE_ERROR);
        EXPECT_EQ(parsed.options.error, c.error);
    }
}
