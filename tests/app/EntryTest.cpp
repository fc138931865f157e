// End-to-end: the built program's usage, image-folder checks and exit statuses.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Compared byte for byte with the program's output, so a change to the printed usage needs the
// same change here. It must stay above kHelp, which is built from it: objects in one file are
// initialised in the order of their definitions.
const std::string kUsage =
    "TavroImageResizer.exe Version 1.0  Copyright (C) 2026 The TavroImageResizer developers.\n"
    "ImageSizeQuery: TavroImageResizer.exe imageFolder\n"
    "ImageResizing : TavroImageResizer.exe imageFolder saveFolder resizeParam.\n"
    " resizeParam is \"ratio%\", \"width,*\", \"*,height\", or\"width,height\"\n"
    "Ex. TavroImageResizer.exe ../images/ ./resized/ 50%\n"
    "Caution: Foldernames for imageFolder and saveFolder must end with '/'.\n"
    "The saveFolder must be different fromt the imageFolder.\n";

// --help: the usage, then the option table.
const std::string kHelp =
    kUsage + "  -h, --help         Print the usage and this list of options, and exit\n"
             "  -V, --version      Print the program's version, and exit\n"
             "      --shard K/N    Resize only the images of shard K of N (0 <= K < N)\n"
             "      --update       Keep the copies made from the same source and parameter\n"
             "      --progress     Show the resize's status line on standard error\n"
             "      --no-progress  Show no status line, even on a terminal\n"
             "      --fit          Fit each copy within the parameter's width,height, keeping "
             "its shape\n"
             "      --fill         Fill width,height exactly, keeping the shape: cut about the "
             "centre\n"
             "      --shrink-only  Make no copy larger than its source on either side\n"
             "      --quality Q    Write JPEG, WebP, AVIF and JPEG XL copies at quality Q, 1 to "
             "100 (default 90)\n"
             "      --format F     Write every copy in F: jpeg, png, webp, avif, jxl, gif, tiff "
             "or bmp\n"
             "      --jobs N       Work on at most N files at once (default: one per core)\n";

// One line of standard error for a usage error.
std::string usageError(const std::string& message) {
    // The tests compare the whole of standard error with this, so a second line or a missing line
    // end fails them.
    return "TavroImageResizer: " + message + "\n";
}

// One command line and everything it must print on standard error; the usage on standard output
// and status 2 are common to all cases.
struct UsageErrorCase {
    std::vector<std::string> arguments;
    std::string err;
};

// Each prints its line and the usage, ends with status 2 and makes no save folder.
void expectUsageErrors(const std::vector<UsageErrorCase>& cases, const std::string& save) {
    // save must be the path the cases themselves give as their save folder, or the last check
    // would look in the wrong place.
    for (const UsageErrorCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProgramResult result = runProgram(c.arguments);
        // The usage goes to standard output and the error's line to standard error, so the two are
        // checked apart.
        EXPECT_EQ(result.out, kUsage);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_FALSE(std::filesystem::exists(save));
    }
}

// The block printed on standard output when a folder is refused. Both codes are fixed at zero, so
// it fits reports that carry no system error.
std::string report(const std::string& message) {
    return "Exception{\nMessage:" + message + "\nErrorNo:0x00000000\nHRESULT:0x00000000\n}\n";
}

} // namespace

// The lists have 0, 2, 4 and 5 words. The counts between them, 1 for the size query and 3 for the
// resize, are the valid ones.
TEST(Entry, WrongArgumentCountPrintsTheUsage) {
    const std::vector<std::vector<std::string>> counts = {
        {}, {"a/", "b/"}, {"a/", "b/", "50%", "extra"}, {"a/", "b/", "50%", "x", "y"}};
    for (const auto& arguments : counts) {
        SCOPED_TRACE(arguments.size());
        const ProgramResult result = runProgram(arguments);
        EXPECT_EQ(result.out, kUsage);
        EXPECT_EQ(result.exitStatus, 2);
    }
}

// Runs a copy of the program under another file name and without arguments; the usage must still
// show the fixed name, not one taken from the path it was started by.
TEST(Entry, UsageNamesTheProgramWhateverTheExecutableIsCalled) {
    TemporaryTree tree;
    const auto renamed = tree.root() / "renamed-tool";
    std::filesystem::copy_file(TAVRO_PROGRAM_PATH, renamed);
    ProgramRun run;
    run.program = renamed.string();
    EXPECT_EQ(run.run().out, kUsage);
}

// A refused folder gives a report and status 1, unlike a usage error's 2.
TEST(Entry, ImageFolderChecksAndTheirOrder) {
    TemporaryTree tree;
    tree.makeFolder("images");
    tree.write("file.jpg", "x");
    const std::string root = tree.root().string();
    struct Case {
        std::string folder;
        std::string message;
    };
    // "/missing" breaks both rules, having no folder and no closing '/', and must get the message
    // about the folder: that check comes first. "/images" exists, so only the missing '/' is left
    // to report.
    const Case cases[] = {
        {root + "/missing/", "Invalid folderName: '" + root + "/missing/' isn't directory,"},
        {root + "/missing", "Invalid folderName: '" + root + "/missing' isn't directory,"},
        {root + "/file.jpg", "Invalid folderName: '" + root + "/file.jpg' isn't directory,"},
        {root + "/images", "Invalid folderName: '" + root + "/images' doesn't end with '/'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The same folder with one operand and with three, so both modes must refuse it with the
        // same words.
        for (const auto& arguments : {std::vector<std::string>{c.folder},
                                      std::vector<std::string>{c.folder, "s/", "50%"}}) {
            const ProgramResult result = runProgram(arguments);
            EXPECT_EQ(result.out, report(c.message));
            EXPECT_EQ(result.exitStatus, 1);
        }
    }
}

TEST(Entry, NonAsciiFolderNameInTheReportFollowsTheLocale) {
    TemporaryTree tree;
    // C3 BC is one letter in UTF-8. A hexadecimal escape runs on over every hexadecimal digit
    // after it; here the letter l ends it, but a letter from a to f would be taken into it.
    const std::string missing = tree.root().string() + "/Fotos-M\xC3\xBCll/";
    ProgramRun run;
    run.arguments = {missing};
    run.environment = {"LC_ALL=C.UTF-8"};
    EXPECT_EQ(run.run().out, report("Invalid folderName: '" + missing + "' isn't directory,"));
    // Runs the same arguments again in a locale without that letter. The two bytes become a single
    // '?', so the replacement goes by character and not by byte.
    run.environment = {"LC_ALL=C"};
    EXPECT_EQ(run.run().out, report("Invalid folderName: '" + tree.root().string() +
                                    "/Fotos-M?ll/' isn't directory,"));
}

TEST(Entry, OptionsBeforeTheOperands) {
    TemporaryTree tree;
    const std::string empty = tree.makeFolder("empty").string() + "/";
    const std::string version = std::string("TavroImageResizer ") + TAVRO_VERSION + "\n";
    // An existing folder without images is no error: the size query prints these two lines and
    // ends with status 0.
    const std::string emptyQuery =
        "SourceFileNames=" + empty + "*.*\nNot found image files in the folder '" + empty + "'.\n";
    const auto unknown = [](const std::string& option) {
        return "TavroImageResizer: unknown option '" + option + "'\n";
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int exitStatus;
    };
    // A lone "--" leaves no operands, and a folder followed by "--help" leaves two; both are wrong
    // counts, which print the usage with nothing on standard error. The bytes FF C3 A4 must come
    // back in the message unchanged, although FF cannot occur in UTF-8.
    const Case cases[] = {
        {{"--help"}, kHelp, "", 0},
        {{"-h"}, kHelp, "", 0},
        {{"--version"}, version, "", 0},
        {{"-V"}, version, "", 0},
        // Options act from left to right: what follows --help or --version is not read.
        {{"-V", "a/", "b/"}, version, "", 0},
        {{"--help", "--bogus"}, kHelp, "", 0},
        {{"--bogus", "--help"}, kUsage, unknown("--bogus"), 2},
        {{"--bogus"}, kUsage, unknown("--bogus"), 2},
        {{"-x", "a/", "b/", "50%"}, kUsage, unknown("-x"), 2},
        {{"--help=yes"}, kUsage, unknown("--help=yes"), 2},
        {{"-hV"}, kUsage, unknown("-hV"), 2},
        {{"--b\xFF\xC3\xA4"}, kUsage, unknown("--b\xFF\xC3\xA4"), 2},
        // "--" ends the options; a lone "-" and a word ending with '/' are operands.
        {{"--"}, kUsage, "", 2},
        {{"--", empty}, emptyQuery, "", 0},
        {{"--", "--help"}, report("Invalid folderName: '--help' isn't directory,"), "", 1},
        {{"-"}, report("Invalid folderName: '-' isn't directory,"), "", 1},
        {{"-missing/"}, report("Invalid folderName: '-missing/' isn't directory,"), "", 1},
        {{empty, "--help"}, kUsage, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProgramResult result = runProgram(c.arguments);
        // All three results are compared whole, so an unexpected message on standard error fails a
        // case that otherwise prints the right output.
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
    }
}

TEST(Entry, ShardAndUpdateOptionErrorsWriteNothing) {
    TemporaryTree tree;
    // A real image is in place, so a run that wrongly went ahead would have something to copy and
    // would make the save folder.
    writeTestImage(tree.root() / "images/a.png", 8, 8);
    const std::string images = tree.root().string() + "/images/";
    const std::string save = tree.root().string() + "/out/";
    const auto error = usageError;
    // Quotes the value exactly as it was given, with its spaces and signs.
    const auto invalid = [&](const std::string& value) {
        return error("invalid shard '" + value +
                     "' for option '--shard': give K/N with 0 <= K < N");
    };
    // K counts from 0, so "4/4" is just past the last shard, and "0/0" leaves no valid K at all.
    // 4294967296 is 2 to the power 32, one more than 32 unsigned bits hold. The whole word must
    // fit the form, so a leading space or a trailing '/' is refused. With one operand the shard
    // itself is valid, and the error is about the mode.
    const std::vector<UsageErrorCase> cases = {
        {{"--shard", "5/4", images, save, "50%"}, invalid("5/4")},
        {{"--shard", "4/4", images, save, "50%"}, invalid("4/4")},
        {{"--shard", "0/0", images, save, "50%"}, invalid("0/0")},
        {{"--shard", "x", images, save, "50%"}, invalid("x")},
        {{"--shard=-1/4", images, save, "50%"}, invalid("-1/4")},
        {{"--shard", "1/4/", images, save, "50%"}, invalid("1/4/")},
        {{"--shard", " 1/4", images, save, "50%"}, invalid(" 1/4")},
        {{"--shard", "1/4294967296", images, save, "50%"}, invalid("1/4294967296")},
        // The word after --shard is its value, so the folders shift into it.
        {{"--shard", images, save, "50%"}, invalid(images)},
        {{"--shard"}, error("option '--shard' needs a value")},
        {{"--update=yes", images, save, "50%"}, error("unknown option '--update=yes'")},
        {{"--shards", "1/4", images, save, "50%"}, error("unknown option '--shards'")},
        {{"--shard", "1/4", images},
         error("option '--shard' needs the resize mode: imageFolder saveFolder resizeParam")},
        {{"--update", images},
         error("option '--update' needs the resize mode: imageFolder saveFolder resizeParam")},
    };
    expectUsageErrors(cases, save);
}

TEST(Entry, CopyAndJobOptionErrorsWriteNothing) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "images/a.png", 8, 8);
    const std::string images = tree.root().string() + "/images/";
    const std::string save = tree.root().string() + "/out/";
    const auto error = usageError;
    // Both --fit and --fill need two real sides to work with, so a percentage, a '*' or a zero is
    // refused before any file is touched.
    const auto notBox = [&](const std::string& option, const std::string& value) {
        return error("option '" + option +
                     "' needs the resize parameter width,height with both at least 1, not '" +
                     value + "'");
    };
    // For options that mean something only when copies are made. --jobs is not among those tested
    // with it, as it is no error about the mode in the size query.
    const auto resizeOnly = [&](const std::string& option) {
        return error("option '" + option +
                     "' needs the resize mode: imageFolder saveFolder resizeParam");
    };
    // An empty value is quoted as '' in the message, which is how "--quality=" is told from
    // "--quality" with no word after it.
    const auto quality = [&](const std::string& value) {
        return error("invalid quality '" + value + "' for option '--quality': give 1 to 100");
    };
    // The list holds the names of formats, not file endings: "jpg", "tif" and ".webp" are refused.
    const auto format = [&](const std::string& value) {
        return error("invalid format '" + value +
                     "' for option '--format': give jpeg, png, webp, avif, jxl, gif, tiff or bmp");
    };
    const auto jobs = [&](const std::string& value) {
        return error("invalid count '" + value +
                     "' for option '--jobs': give a number of 1 or more");
    };
    // 2147483648 is one more than the largest signed 32-bit number, and 4294967296 one more than
    // the largest unsigned one. The two orders of --fit and --fill must give the same message.
    // "--format=AVIF" with one operand gets the error about the mode and not about the value, so
    // capitals in a format's name are accepted. "--jobs 2x" has one operand too, and there the
    // value is at fault.
    const std::vector<UsageErrorCase> cases = {
        {{"--fit", images, save, "50%"}, notBox("--fit", "50%")},
        {{"--fit", images, save, "640,*"}, notBox("--fit", "640,*")},
        {{"--fit", images, save, "*,*"}, notBox("--fit", "*,*")},
        {{"--fit", images, save, "50"}, notBox("--fit", "50")},
        {{"--fit", images, save, "0,9"}, notBox("--fit", "0,9")},
        {{"--fill", images, save, "9,0"}, notBox("--fill", "9,0")},
        {{"--fill", images, save, "-9,9"}, notBox("--fill", "-9,9")},
        {{"--fill", images, save, "9,9,9"}, notBox("--fill", "9,9,9")},
        {{"--fill", images, save, " 9,9"}, notBox("--fill", " 9,9")},
        {{"--fill", images, save, "2147483648,9"}, notBox("--fill", "2147483648,9")},
        {{"--fit", "--shrink-only", images, save, "9,"}, notBox("--fit", "9,")},
        {{"--fit", "--fill", images, save, "9,9"},
         error("options '--fit' and '--fill' exclude each other")},
        {{"--fill", "--fit", images, save, "9,9"},
         error("options '--fit' and '--fill' exclude each other")},
        {{"--fit=1", images, save, "9,9"}, error("unknown option '--fit=1'")},
        {{"--quality", "0", images, save, "50%"}, quality("0")},
        {{"--quality", "101", images, save, "50%"}, quality("101")},
        {{"--quality=", images, save, "50%"}, quality("")},
        {{"--quality", "+5", images, save, "50%"}, quality("+5")},
        {{"--quality"}, error("option '--quality' needs a value")},
        {{"--jobs", "0", images, save, "50%"}, jobs("0")},
        {{"--jobs", "-1", images, save, "50%"}, jobs("-1")},
        {{"--jobs", "2x", images}, jobs("2x")},
        {{"--jobs", "4294967296", images}, jobs("4294967296")},
        {{"--fit", images}, resizeOnly("--fit")},
        {{"--fill", images}, resizeOnly("--fill")},
        {{"--shrink-only", images}, resizeOnly("--shrink-only")},
        {{"--quality", "90", images}, resizeOnly("--quality")},
        {{"--format", "jpg", images, save, "50%"}, format("jpg")},
        {{"--format", "tif", images, save, "50%"}, format("tif")},
        {{"--format", ".webp", images, save, "50%"}, format(".webp")},
        {{"--format", "heic", images, save, "50%"}, format("heic")},
        {{"--format=", images, save, "50%"}, format("")},
        {{"--format", "webp ", images, save, "50%"}, format("webp ")},
        {{"--format"}, error("option '--format' needs a value")},
        {{"--format", "webp", images}, resizeOnly("--format")},
        {{"--format=AVIF", images}, resizeOnly("--format")},
    };
    // The cases run one after another on the same tree, so a save folder made by one of them would
    // also fail those after it; the first failure is the one to look at.
    expectUsageErrors(cases, save);
}
