// Prepares the process, decodes the command-line bytes into wide text without loss and
// hands them to the entry.
#include "ProcessStart.h"
#include "ProgramEntry.h"
#include "TextCodec.h"

#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    prepareProcess();
    std::vector<std::wstring> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(TextCodec::decodeUtf8(argv[i]));
    }
    std::vector<wchar_t*> wideArgv;
    for (std::wstring& argument : arguments) {
        wideArgv.push_back(argument.data());
    }
    wideArgv.push_back(nullptr);
    return Korin::finishRun(Korin::runProgram(argc, wideArgv.data()));
}
