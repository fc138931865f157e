#include "app/ProgramEntry.h"

#include "app/GdiplusInitializer.h"
#include "app/Locale.h"
#include "app/Path.h"
#include "foundation/Exception.h"
#include "foundation/String.h"
#include "imaging/TavroImageResizer.h"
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

int runSizeQuery(TavroImageResizer& resizer, const wchar_t* imageFolder) {
    const int count = resizer.queryImageSizes(imageFolder);
    if (count != 0) {
        Console::wprintf(L"OK. Got imageSize %d files in the folder '%ls'.\n", count, imageFolder);
    } else {
        Console::wprintf(L"Not found image files in the folder '%ls'.\n", imageFolder);
    }
    return EXIT_STATUS_DONE;
}

int runResize(TavroImageResizer& resizer, Path& imageFolder, const wchar_t* imageArgument,
              const wchar_t* saveArgument, const wchar_t* resizeParam) {
    Path saveFolder(saveArgument);
    const String imageFullPath = imageFolder.getFullPath();
    const String saveFullPath = saveFolder.getFullPath();
    if (!saveFullPath.endsWith(PATH_SEPARATOR_TEXT)) {
        throw Exception(0, L"Invalid SaveFolder: SaveFolder '%ls' must end with '%lc'\n",
                        saveArgument, PATH_SEPARATOR);
    }
    if (saveFullPath.startsWithIgnoreCase(imageFullPath.getContents())) {
        throw Exception(0,
                        L"Invalid SaveFolder: SaveFolder '%ls' must not be in a subfolder of "
                        L"ImageFolder '%ls'\n",
                        saveArgument, imageArgument);
    }
    const int count = resizer.resizeFolder(imageArgument, saveArgument, resizeParam);
    if (count != 0) {
        Console::wprintf(L"OK. Resized %d files in the folder '%ls' with param '%ls' and saved "
                         L"them to the folder '%ls'\n",
                         count, imageArgument, resizeParam, saveArgument);
        return EXIT_STATUS_DONE;
    }
    Console::wprintf(L"Failed to resize %ls to %ls\n", imageArgument, saveArgument);
    return EXIT_STATUS_FAILED;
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
        TavroImageResizer resizer;
        status = argc == 2 ? runSizeQuery(resizer, argv[1])
                           : runResize(resizer, imageFolder, argv[1], argv[2], argv[3]);
    } catch (Exception& exception) {
        exception.dump();
        status = EXIT_STATUS_FAILED;
    }
    return status;
}

int finishRun(int status) {
    if (!Console::finishOutput("TavroImageResizer") && status == EXIT_STATUS_DONE) {
        return EXIT_STATUS_FAILED;
    }
    return status;
}

} // namespace Korin
