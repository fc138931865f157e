/*
 * Carries a run from wide arguments to an exit status. runProgram has CommandLine read the
 * options, answers help, version and usage errors, and rejects operands and options that do not go
 * together before it looks at a folder. One operand then leads to runSizeQuery, three to
 * runResize; each gives the resizer a callback that prints the same summary as its normal end. An
 * Exception from either mode is reported in runProgram and becomes the failed status, and
 * finishRun settles the final status once the output is written.
 */
#include "ProgramEntry.h"

#include "CommandLine.h"
#include "Console.h"
#include "Exception.h"
#include "FailureReport.h"
#include "FileServices.h"
#include "GdiplusInitializer.h"
#include "Locale.h"
#include "Path.h"
#include "String.h"
#include "TavroImageResizer.h"
#include "TavroVersion.h"
#include "Terminal.h"
#include "TextCodec.h"

namespace Korin {
namespace {

const wchar_t* const programName = L"TavroImageResizer.exe";

void printUsage() {
    const wchar_t s = PATH_SEPARATOR;
    Console::wprintf(L"%ls Version %ls  %ls\n", programName, PROGRAM_VERSION,
                     L"Copyright (C) 2026 The TavroImageResizer developers.");
    Console::wprintf(L"ImageSizeQuery: %ls imageFolder\n", programName);
    Console::wprintf(L"ImageResizing : %ls imageFolder saveFolder resizeParam.\n resizeParam is "
                     L"\"ratio%%\", \"width,*\", \"*,height\", or\"width,height\"\n",
                     programName);
    // The four separators belong to the two folders: with '/' they print as "../images/
    // ./resized/".
    Console::wprintf(L"Ex. %ls ..%lcimages%lc .%lcresized%lc 50%%\n", programName, s, s, s, s);
    Console::wprintf(L"Caution: Foldernames for imageFolder and saveFolder must end with "
                     L"'%lc'.\nThe saveFolder must be different fromt the imageFolder.\n",
                     s);
}

// --help: the usage, then one line for each option of the table that reads them.
void printHelp() {
    printUsage();
    // Printed through "%ls", so that a percent sign in a help text is not taken for a conversion.
    Console::wprintf(L"%ls", CommandLine::helpText().c_str());
}

// A status line by default only where someone watches it and the listing goes elsewhere.
bool showsProgress(const ProgramOptions& options) {
    return options.progress.value_or(Terminal::standardErrorIsTerminal() &&
                                     !Terminal::standardOutputIsTerminal());
}

// The option error goes to standard error with the bytes of the option as typed; the usage
// follows on standard output, as for a wrong argument count.
void printUsageError(const std::wstring& error) {
    FailureReport::run(TextCodec::encodeUtf8(error));
    printUsage();
}

// The first option given that only the resize mode takes, or null.
const wchar_t* resizeModeOption(const ProgramOptions& options) {
    // The order is that of these tests, not of the command line: "--fit --shard 0/2" names
    // --shard. --jobs and the progress options are not tested, so the size query accepts them.
    if (options.shard) {
        return L"--shard";
    }
    if (options.update) {
        return L"--update";
    }
    if (options.copy.box != CopyOptions::Box::None) {
        return options.copy.box == CopyOptions::Box::Fit ? L"--fit" : L"--fill";
    }
    if (options.copy.shrinkOnly) {
        return L"--shrink-only";
    }
    if (options.qualityGiven) {
        return L"--quality";
    }
    return options.copy.format != CopyOptions::Format::Source ? L"--format" : nullptr;
}

// A box takes the parameter "width,height" with both sides at least 1.
std::wstring boxFault(const ProgramOptions& options) {
    // Reads operands[2], so it may be called only with three operands. Without a box the parameter
    // is not examined here.
    if (options.copy.box == CopyOptions::Box::None || ImageResizer::boxOf(options.operands[2])) {
        return {};
    }
    return std::wstring(L"option '") +
           (options.copy.box == CopyOptions::Box::Fit ? L"--fit" : L"--fill") +
           L"' needs the resize parameter width,height with both at least 1, not '" +
           options.operands[2] + L"'";
}

void printSizeQuerySummary(const wchar_t* imageFolder, int count) {
    if (count != 0) {
        Console::wprintf(L"OK. Got imageSize %d files in the folder '%ls'.\n", count, imageFolder);
    } else {
        Console::wprintf(L"Not found image files in the folder '%ls'.\n", imageFolder);
    }
}

int runSizeQuery(TavroImageResizer& resizer, const ProgramOptions& options) {
    const wchar_t* const imageFolder = options.operands[0];
    resizer.onTimeLimitHere(
        [imageFolder](int count) { printSizeQuerySummary(imageFolder, count); });
    const TavroImageResizer::QueryCounts counts = resizer.queryTree(imageFolder);
    printSizeQuerySummary(imageFolder, counts.found);
    // Passing over files that are no images is the size query's work, not its failure.
    if (counts.found < counts.images) {
        FailureReport::count(counts.images - counts.found, counts.images);
    }
    return EXIT_STATUS_DONE;
}

// done 0 without ok: no copy was made.
void printResizeSummary(const ProgramOptions& options, int done, bool ok) {
    // A shard that owns no image comes with ok true and gets the "OK. Resized 0 files" line. The
    // time limit callback passes ok false, so its line depends on done alone.
    if (!ok && done == 0) {
        Console::wprintf(L"Failed to resize %ls to %ls\n", options.operands[0],
                         options.operands[1]);
        return;
    }
    Console::wprintf(L"OK. Resized %d files in the folder '%ls' with param '%ls' and saved "
                     L"them to the folder '%ls'\n",
                     done, options.operands[0], options.operands[2], options.operands[1]);
}

int runResize(TavroImageResizer& resizer, Path& imageFolder, const ProgramOptions& options) {
    const wchar_t* const imageArgument = options.operands[0];
    const wchar_t* const saveArgument = options.operands[1];
    const wchar_t* const resizeParam = options.operands[2];
    Path saveFolder(saveArgument);
    // Full paths are compared below, so that a relative and an absolute spelling of one folder can
    // match.
    const String imageFullPath = imageFolder.getFullPath();
    const String saveFullPath = saveFolder.getFullPath();
    if (!saveFullPath.endsWith(PATH_SEPARATOR_TEXT)) {
        throw Exception(0, L"Invalid SaveFolder: SaveFolder '%ls' must end with '%lc'\n",
                        saveArgument, PATH_SEPARATOR);
    }
    // checkFolder has already required the final separator of the image folder. It keeps
    // "/a/images2/" from matching "/a/images/", while the image folder itself does match and is
    // refused as a save folder.
    if (saveFullPath.startsWithIgnoreCase(imageFullPath.getContents())) {
        throw Exception(0,
                        L"Invalid SaveFolder: SaveFolder '%ls' must not be in a subfolder of "
                        L"ImageFolder '%ls'\n",
                        saveArgument, imageArgument);
    }
    const ResizeSettings settings{options.shard, options.update, PROGRAM_VERSION,
                                  showsProgress(options), options.copy};
    // Holds a reference to options, which runProgram declares before the resizer and so outlives
    // it.
    resizer.onTimeLimitHere([&options](int done) { printResizeSummary(options, done, false); });
    const TavroImageResizer::ResizeCounts counts =
        resizer.resizeTree(imageArgument, saveArgument, resizeParam, settings);
    // A shard that owns no image has done all it was given.
    const bool ok = counts.done != 0 || (options.shard && counts.owned == 0);
    printResizeSummary(options, counts.done, ok);
    // Each failed image has named itself; a parameter that fits no image is named once.
    if (!counts.parameterFault.empty()) {
        FailureReport::run(counts.parameterFault);
        return EXIT_STATUS_FAILED;
    }
    // 3 copies of 5 owned images report 2 of 5. With 0 of 5 the summary says "Failed", yet the
    // status is still EXIT_STATUS_PARTIAL.
    if (counts.done < counts.owned) {
        FailureReport::count(counts.owned - counts.done, counts.owned);
        return EXIT_STATUS_PARTIAL;
    }
    return ok ? EXIT_STATUS_DONE : EXIT_STATUS_FAILED;
}

} // namespace

int runProgram(int argc, wchar_t* argv[]) {
    // Declared first so that it is destroyed last: the imaging library stays up until the resizer
    // in the try block is gone.
    GdiplusInitializer gdiplusInitializer;
    const ProgramOptions options = CommandLine().parse(argc, argv);
    switch (options.action) {
    case ProgramOptions::Action::PRINT_USAGE:
        printHelp();
        return EXIT_STATUS_DONE;
    case ProgramOptions::Action::PRINT_VERSION:
        Console::wprintf(L"TavroImageResizer %ls\n", PROGRAM_VERSION);
        return EXIT_STATUS_DONE;
    case ProgramOptions::Action::USAGE_ERROR:
        printUsageError(options.error);
        return EXIT_STATUS_USAGE;
    case ProgramOptions::Action::RUN:
        break;
    }
    const std::size_t operandCount = options.operands.size();
    if (operandCount != 1 && operandCount != 3) {
        printUsage();
        return EXIT_STATUS_USAGE;
    }
    // Only the size query is checked here; the same options are valid with three operands.
    if (const wchar_t* option = resizeModeOption(options); operandCount == 1 && option) {
        printUsageError(std::wstring(L"option '") + option +
                        L"' needs the resize mode: imageFolder saveFolder resizeParam");
        return EXIT_STATUS_USAGE;
    }
    // The count is tested first because boxFault reads the third operand.
    if (const std::wstring fault = operandCount == 3 ? boxFault(options) : std::wstring();
        !fault.empty()) {
        printUsageError(fault);
        return EXIT_STATUS_USAGE;
    }
    // Set ahead of the try block, so it also covers the report of an Exception.
    Locale locale;
    int status = EXIT_STATUS_DONE;
    try {
        Path imageFolder(options.operands[0]);
        imageFolder.checkFolder();
        // Built only after checkFolder has passed. 0 stands for an absent --jobs, a value that
        // setJobs never stores.
        TavroImageResizer resizer(options.jobs.value_or(0));
        status = operandCount == 1 ? runSizeQuery(resizer, options)
                                   : runResize(resizer, imageFolder, options);
    } catch (Exception& exception) {
        exception.dump();
        status = EXIT_STATUS_FAILED;
    }
    return status;
}

int finishRun(int status) {
    // finishOutput comes first in the condition, so output is finished whatever the status. If
    // that fails, 0 and 3 become 1, while 1 and 2 stay as they are.
    if (!Console::finishOutput("TavroImageResizer") &&
        (status == EXIT_STATUS_DONE || status == EXIT_STATUS_PARTIAL)) {
        return EXIT_STATUS_FAILED;
    }
    return status;
}

} // namespace Korin
