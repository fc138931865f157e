#include "app/ProgramEntry.h"

#include "app/GdiplusInitializer.h"
#include "app/Locale.h"
#include "app/Path.h"
#include "foundation/Exception.h"
#include "platform/Console.h"
#include "platform/FileServices.h"

namespace Korin {
namespace {

const wchar_t* const programName = L"TavroImageResizer.exe";

void printUsage() {
    const wchar_t s = PATH_SEPARATOR;
    Console::wprintf(L"%ls Version 1.0  %ls\n", programName,
                     L"Copyright (C) 2026 The TavroImageResizer developers.");
    Console::wprintf(L"ImageSizeQuery: %ls imageFolder\n", programName);
    Console::wprintf(L"ImageResizing : %ls imageFolder saveFolder resizeParam.\n resizeParam is "
                     L"\"ratio%%\", \"width,*\", \"*,height\", or\"width,height\"\n",
                     programName);
    Console::wprintf(L"Ex. %ls ..%lcimages%lc .%lcresized%lc 50%%\n", programName, s, s, s, s);
    Console::wprintf(L"Caution: Foldernames for imageFolder and saveFolder must end with "
                     L"'%lc'.\nThe saveFolder must be different fromt the imageFolder.\n",
                     s);
}

} // namespace

int runProgram(int argc, wchar_t* argv[]) {
    GdiplusInitializer gdiplusInitializer;
    if (argc != 2 && argc != 4) {
        printUsage();
        return EXIT_STATUS_USAGE;
    }
    Locale locale;
    int status = EXIT_STATUS_DONE;
    try {
        Path imageFolder(argv[1]);
        imageFolder.checkFolder();
    } catch (Exception& exception) {
        exception.dump();
        status = EXIT_STATUS_FAILED;
    }
    return status;
}

} // namespace Korin
