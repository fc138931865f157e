/*
 * Turns the leading words of the argument vector into a ProgramOptions by looking each one up in a
 * table. parse walks the words and hands each to takeOption, which finds the table row, settles
 * where the value comes from and calls the row's apply function. The setters behind those
 * functions share one convention: an empty text means accepted, and any other text is the message
 * that parse stores with the usage error. helpText formats the same table by default, so a new row
 * is both read and listed.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Korin {
namespace {

using Action = ProgramOptions::Action;

// Accepts in every case. An action other than RUN is also what ends parse's loop, so the words
// after --help or --version are never read as options.
std::wstring setAction(ProgramOptions& options, Action action) {
    options.action = action;
    return {};
}

std::wstring quoted(std::wstring_view text) {
    return L"'" + std::wstring(text) + L"'";
}

// Decimal digits only, no sign or space, within 32 bits.
std::optional<std::uint32_t> readCount(std::wstring_view digits) {
    // Ten digits are the length of 4294967295, the largest result. The limit also keeps the 64-bit
    // sum below from overflowing, as it can reach 9999999999 at most. Leading zeros count towards
    // the ten.
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(digit - L'0');
    }
    // 4294967296 has ten digits and gets through the loop; it is refused here instead of wrapping
    // to 0 in the cast.
    if (value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// "K/N" with 0 <= K < N.
std::wstring setShard(ProgramOptions& options, std::wstring_view value) {
    // Splits at the first slash, so "1/2/3" leaves "2/3" for the count, which readCount refuses at
    // its slash.
    const std::size_t slash = value.find(L'/');
    const std::optional<std::uint32_t> index =
        slash == value.npos ? std::nullopt : readCount(value.substr(0, slash));
    const std::optional<std::uint32_t> count =
        slash == value.npos ? std::nullopt : readCount(value.substr(slash + 1));
    // "0/1" is accepted and "3/3" is not. A count of 0 needs no test of its own, since no index is
    // below it.
    if (!index || !count || *index >= *count) {
        return L"invalid shard " + quoted(value) +
               L" for option '--shard': give K/N with "
               L"0 <= K < N";
    }
    options.shard = Shard(*index, *count);
    return {};
}

// --fit and --fill exclude each other, in either order.
std::wstring setBox(ProgramOptions& options, CopyOptions::Box box) {
    // Repeating the same option is accepted; only a change from one box to the other is an error.
    if (options.copy.box != CopyOptions::Box::None && options.copy.box != box) {
        return L"options '--fit' and '--fill' exclude each other";
    }
    options.copy.box = box;
    return {};
}

std::wstring setQuality(ProgramOptions& options, std::wstring_view value) {
    const std::optional<std::uint32_t> quality = readCount(value);
    if (!quality || *quality < 1 || *quality > 100) {
        return L"invalid quality " + quoted(value) + L" for option '--quality': give 1 to 100";
    }
    options.copy.quality = static_cast<int>(*quality);
    // Kept apart from the value, so that a given quality equal to the default can still be told
    // from no --quality at all.
    options.qualityGiven = true;
    return {};
}

std::wstring setFormat(ProgramOptions& options, std::wstring_view value) {
    const CopyOptions::FormatEntry* entry = CopyOptions::formatOfValue(value);
    if (entry == nullptr) {
        return L"invalid format " + quoted(value) +
               L" for option '--format': give jpeg, png, webp, avif, jxl, gif, tiff or bmp";
    }
    options.copy.format = entry->format;
    return {};
}

std::wstring setJobs(ProgramOptions& options, std::wstring_view value) {
    const std::optional<std::uint32_t> jobs = readCount(value);
    // 0 is refused because the entry passes 0 to the resizer when --jobs is absent.
    if (!jobs || *jobs < 1) {
        return L"invalid count " + quoted(value) +
               L" for option '--jobs': give a number of 1 or more";
    }
    options.jobs = *jobs;
    return {};
}

std::wstring setProgress(ProgramOptions& options, bool shown) {
    options.progress = shown;
    return {};
}

// Row order is the order of the help. Each row gives long name, short name, value name, help and
// apply; a null value name makes takeOption pass a null value, which those rows ignore.
const CommandLine::Option kProgramOptions[] = {
    {L"--help", L"-h", nullptr, L"Print the usage and this list of options, and exit",
     [](ProgramOptions& o, const wchar_t*) { return setAction(o, Action::PRINT_USAGE); }},
    {L"--version", L"-V", nullptr, L"Print the program's version, and exit",
     [](ProgramOptions& o, const wchar_t*) { return setAction(o, Action::PRINT_VERSION); }},
    {L"--shard", nullptr, L"K/N", L"Resize only the images of shard K of N (0 <= K < N)",
     [](ProgramOptions& o, const wchar_t* value) { return setShard(o, value); }},
    {L"--update", nullptr, nullptr, L"Keep the copies made from the same source and parameter",
     [](ProgramOptions& o, const wchar_t*) {
         o.update = true;
         return std::wstring();
     }},
    {L"--progress", nullptr, nullptr, L"Show the resize's status line on standard error",
     [](ProgramOptions& o, const wchar_t*) { return setProgress(o, true); }},
    {L"--no-progress", nullptr, nullptr, L"Show no status line, even on a terminal",
     [](ProgramOptions& o, const wchar_t*) { return setProgress(o, false); }},
    {L"--fit", nullptr, nullptr,
     L"Fit each copy within the parameter's width,height, keeping its shape",
     [](ProgramOptions& o, const wchar_t*) { return setBox(o, CopyOptions::Box::Fit); }},
    {L"--fill", nullptr, nullptr,
     L"Fill width,height exactly, keeping the shape: cut about the centre",
     [](ProgramOptions& o, const wchar_t*) { return setBox(o, CopyOptions::Box::Fill); }},
    {L"--shrink-only", nullptr, nullptr, L"Make no copy larger than its source on either side",
     [](ProgramOptions& o, const wchar_t*) {
         o.copy.shrinkOnly = true;
         return std::wstring();
     }},
    {L"--quality", nullptr, L"Q",
     L"Write JPEG, WebP, AVIF and JPEG XL copies at quality Q, 1 to 100 (default 90)",
     [](ProgramOptions& o, const wchar_t* value) { return setQuality(o, value); }},
    {L"--format", nullptr, L"F",
     L"Write every copy in F: jpeg, png, webp, avif, jxl, gif, tiff or bmp",
     [](ProgramOptions& o, const wchar_t* value) { return setFormat(o, value); }},
    {L"--jobs", nullptr, L"N", L"Work on at most N files at once (default: one per core)",
     [](ProgramOptions& o, const wchar_t* value) { return setJobs(o, value); }},
};

// "-h, --help", "    --shard K/N": long names line up whether or not a short one is there.
std::wstring namesOf(const CommandLine::Option& option) {
    // The four spaces are as wide as "-h, ", so the column holds as long as short names have two
    // characters.
    std::wstring names = option.shortName != nullptr ? std::wstring(option.shortName) + L", "
                                                     : std::wstring(L"    ");
    names += option.longName;
    if (option.valueName != nullptr) {
        names.append(L" ").append(option.valueName);
    }
    return names;
}

// The size test keeps a lone "-" an operand and guards front and back against an empty word. The
// test of the last character lets a folder such as "-old/" be given without "--" before it.
bool isOption(std::wstring_view word) {
    return word.size() > 1 && word.front() == L'-' && word.back() != L'/';
}

} // namespace

std::span<const CommandLine::Option> CommandLine::programOptions() {
    return kProgramOptions;
}

std::wstring CommandLine::helpText(std::span<const Option> options) {
    std::size_t width = 0;
    // The widest name is measured first, so the subtraction below cannot wrap. In the program's
    // table it is "    --no-progress" with 17 characters; "-h, --help" has 10 and gets 17 - 10 + 2
    // = 9 spaces.
    for (const Option& option : options) {
        width = std::max(width, namesOf(option).size());
    }
    std::wstring text;
    for (const Option& option : options) {
        const std::wstring names = namesOf(option);
        text.append(L"  ").append(names).append(width - names.size() + 2, L' ');
        text.append(option.help).append(L"\n");
    }
    return text;
}

// Keeps a view, not a copy: a caller's own table must outlive this object. The default table lasts
// as long as the program.
CommandLine::CommandLine(std::span<const Option> options) : options(options) {}

ProgramOptions CommandLine::parse(int argc, const wchar_t* const argv[]) const {
    ProgramOptions result;
    int next = 1;
    // The first operand ends the options, so in "images/ --fit" the second word is an operand too.
    // The bound is tested before argv[next] is read.
    while (next < argc && result.action == Action::RUN && isOption(argv[next])) {
        // Must come before takeOption, which would report "--" as an unknown option. It is stepped
        // over and does not become an operand itself.
        if (std::wstring_view(argv[next]) == L"--") {
            ++next;
            break;
        }
        std::wstring error = takeOption(result, argc, argv, next);
        if (!error.empty()) {
            // The changed action ends the loop, so only the first error is kept.
            result.action = Action::USAGE_ERROR;
            result.error = std::move(error);
        }
    }
    result.operands.assign(argv + next, argv + argc);
    return result;
}

std::wstring CommandLine::takeOption(ProgramOptions& result, int argc, const wchar_t* const argv[],
                                     int& next) const {
    // Moves on at once, so that argv[next] is the possible value from here on. The raw pointer is
    // kept because apply takes a terminated string, and the tail of the word after '=' is one.
    const wchar_t* const word = argv[next++];
    const std::wstring_view text = word;
    // A long option's value may follow an '=' in the same word.
    const std::size_t equals = text.starts_with(L"--") ? text.find(L'=') : text.npos;
    const std::wstring_view name = text.substr(0, equals);
    for (const Option& option : options) {
        // The null test comes first, as a string view must not be compared with a null pointer.
        if (name != option.longName && (option.shortName == nullptr || name != option.shortName)) {
            continue;
        }
        if (option.valueName == nullptr) {
            // A value given to an option that takes none, as in "--fit=1", makes the whole word
            // unknown.
            return equals == text.npos ? option.apply(result, nullptr)
                                       : L"unknown option " + quoted(text);
        }
        if (equals != text.npos) {
            return option.apply(result, word + equals + 1);
        }
        // Any following word is taken as the value, even one that looks like an option: "--quality
        // --fit" makes "--fit" the quality, which setQuality refuses.
        if (next == argc) {
            return L"option " + quoted(text) + L" needs a value";
        }
        return option.apply(result, argv[next++]);
    }
    return L"unknown option " + quoted(text);
}

} // namespace Korin
