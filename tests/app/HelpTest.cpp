// The option table as --help prints it: the usage of a wrong argument count, then one line
// for each option of the table that reads them; the manual's OPTIONS and the bash
// completion name the same options.
#include "CommandLine.h"
#include "ProgramRun.h"
#include "TemporaryTree.h"

#include <cwchar>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using Names = std::set<std::string>;

// The manual and the completion script are read from the source tree, so the tests compare the
// files as they stand there; TAVRO_SOURCE_DIR has to be defined as a string literal by the build.
const std::string kSourceDir = TAVRO_SOURCE_DIR;

// The words of text that are option names: "-h", "--no-progress".
Names optionNamesIn(const std::string& text) {
    Names names;
    // A dash counts only at the start or after a character that is neither a word character nor a
    // dash, so "--no-progress" is one name and yields no extra "-progress". Group 1 is that
    // leading character, group 2 the name: "-h, --help" gives "-h" and "--help".
    const std::regex option(R"((^|[^\w-])(--?[A-Za-z][A-Za-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2]);
    }
    return names;
}

// --help, after its usage lines: each line is "  names  help text".
Names helpOptions(const std::string& options) {
    Names names;
    std::istringstream lines(options);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        const std::size_t start = line.find_first_not_of(' ');
        // Two spaces end the name column, so dashes in the help text are never read as options.
        // For "  -h, --help  Show" start is 2 and gap 12, which leaves "-h, --help".
        const std::size_t gap = line.find("  ", start);
        EXPECT_NE(gap, std::string::npos) << line << ": no help text";
        EXPECT_NE(line.find_first_not_of(' ', gap), std::string::npos) << line;
        const Names inLine = optionNamesIn(line.substr(start, gap - start));
        EXPECT_FALSE(inLine.empty()) << line;
        names.insert(inLine.begin(), inLine.end());
    }
    return names;
}

// The tags of the manual's OPTIONS section: the line after each ".TP", "\-" read as "-".
Names manualOptions() {
    const std::string manual = readFile(kSourceDir + "/doc/TavroImageResizer.1.in");
    const std::size_t start = manual.find("\n.SH OPTIONS\n");
    // The search begins one past the heading's own newline, or it would find OPTIONS again. If no
    // section follows, end is npos and substr runs to the end of the manual.
    const std::size_t end = manual.find("\n.SH ", start + 1);
    EXPECT_NE(start, std::string::npos);
    std::istringstream lines(manual.substr(start, end - start));
    Names names;
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag) {
            const Names inTag = optionNamesIn(std::regex_replace(line, std::regex(R"(\\-)"), "-"));
            names.insert(inTag.begin(), inTag.end());
        }
        // Set after the line has been used, so the flag applies to the next line only.
        tag = line == ".TP";
    }
    return names;
}

// Every word the completion script offers for the words given, the last one being
// completed.
Names completedWords(const std::string& words) {
    ProgramRun run;
    run.program = "/bin/bash";
    // In the script $1 is the completion file and $2 the words. The function's name is cut out of
    // what complete -p prints. $2 is unquoted so that it splits: "--format webp --q" makes four
    // COMP_WORDS with the program's name, and COMP_CWORD is 3.
    run.arguments = {"-c",
                     "source \"$1\" && function=$(complete -p TavroImageResizer) && "
                     "function=${function#*-F } && COMP_WORDS=(TavroImageResizer $2) && "
                     "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && ${function%% *} && "
                     "printf '%s\\n' \"${COMPREPLY[@]}\"",
                     "bash", kSourceDir + "/doc/tavroimageresizer.bash-completion", words};
    const ProgramResult result = run.run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Names offered;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // With no offers printf still prints one empty line, which must not count as a word.
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

// The option names the completion script offers.
Names completions(const std::string& words) {
    Names names;
    for (const std::string& word : completedWords(words)) {
        const Names inWord = optionNamesIn(word);
        names.insert(inWord.begin(), inWord.end());
    }
    return names;
}

} // namespace

TEST(Help, ListsTheOptionTableAfterTheUsage) {
    const std::string usage = runProgram({}).out;
    const ProgramResult help = runProgram({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // Fatal, because the substr below relies on the usage being a prefix of the help.
    ASSERT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    const Names listed = helpOptions(help.out.substr(usage.size()));

    Names table;
    for (const Korin::CommandLine::Option& option : Korin::CommandLine::programOptions()) {
        // An option may lack one of its two names, which is then null. The wide characters are
        // narrowed one by one, which suits ASCII names.
        for (const wchar_t* name : {option.longName, option.shortName}) {
            if (name != nullptr) {
                table.insert(std::string(name, name + std::wcslen(name)));
            }
        }
    }
    // Sets are compared, so order and repeats don't matter, but a name missing on either side
    // fails.
    EXPECT_EQ(listed, table);
    EXPECT_EQ(manualOptions(), listed);
    EXPECT_EQ(completions("-"), listed);
}

TEST(Help, CompletionOffersOptionsOnlyBeforeTheOperands) {
    struct Case {
        std::string words;
        Names offered;
    };
    // The last word is the one being completed. A "-" right after --shard or --quality stands
    // where their value goes, so nothing is offered; after "images/" or "--" only operands follow.
    const Case cases[] = {
        {"--p", {"--progress"}},
        {"--shard 1/2 --u", {"--update"}},
        {"--shard -", {}},
        {"--quality -", {}},
        {"--jobs 2 --quality 80 --f", {"--fit", "--fill", "--format"}},
        {"--format webp --q", {"--quality"}},
        {"--fit --s", {"--shard", "--shrink-only"}},
        {"images/ -", {}},
        {"-- -", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(completions(c.words), c.offered);
    }
}

TEST(Help, CompletionOffersTheFormatsTheOptionTakes) {
    for (const Korin::CopyOptions::FormatEntry& entry : Korin::CopyOptions::kFormats) {
        const std::string value(entry.value, entry.value + std::wcslen(entry.value));
        SCOPED_TRACE(value);
        EXPECT_EQ(completedWords("--format " + value), Names{value});
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(completedWords("--fit --format j"), (Names{"jpeg", "jxl"}));
    // The format already has its value, so "j" is an operand and gets no format names.
    EXPECT_EQ(completedWords("--format webp j"), Names{});
}
