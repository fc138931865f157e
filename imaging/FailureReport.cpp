/*
 * Builds each line whole, from the program's prefix to the newline, and hands it to the console in
 * one call; the count of failures goes out through run and so has the same prefix.
 */
#include "FailureReport.h"

#include "Console.h"
#include "TextCodec.h"

#include <string>

namespace Korin {
namespace {

const char* const kProgram = "TavroImageResizer: ";

} // namespace

void FailureReport::file(const wchar_t* path, std::string_view reason) {
    std::string line(kProgram);
    line.append(TextCodec::encodeForLocale(path)).append(": ").append(reason).append("\n");
    Console::writeError(line);
}

void FailureReport::run(std::string_view reason) {
    std::string line(kProgram);
    line.append(reason).append("\n");
    Console::writeError(line);
}

void FailureReport::count(int failed, int images) {
    // The number of images picks the word, not the number of failures: "1 of 3 images failed".
    run(std::to_string(failed) + " of " + std::to_string(images) +
        (images == 1 ? " image failed" : " images failed"));
}

} // namespace Korin
