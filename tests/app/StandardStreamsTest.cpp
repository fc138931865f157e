// End-to-end: the program's standard streams. A standard output that cannot be written
// (full, closed, or a pipe nobody reads) fails the run with one line on standard error,
// while the run still writes every copy; a closed standard output never lets program text
// into a copy. Case folding of file endings does not depend on the locale.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kImageCount = 40;
const char* const kEndings[] = {".jpg", ".png", ".gif", ".tif", ".bmp"};

// Enough images that their lines fill the output buffer before the run ends, so writes
// fail in the middle of the walk as well as at the final flush.
std::string writeImages(const TemporaryTree& tree) {
    for (int i = 0; i < kImageCount; ++i) {
        const std::string name = (i % 2 ? "sub/" : "") + std::to_string(i) + kEndings[i % 5];
        writeTestImage(tree.root() / "images" / name, 12, 8);
    }
    return (tree.root() / "images").string() + "/";
}

struct OutputCase {
    ProgramRun::Output output;
    bool resize;
    const char* reason;
};

const OutputCase kOutputCases[] = {
    {ProgramRun::Output::Full, false, "No space left on device"},
    {ProgramRun::Output::Full, true, "No space left on device"},
    {ProgramRun::Output::Closed, false, "Bad file descriptor"},
    {ProgramRun::Output::Closed, true, "Bad file descriptor"},
    {ProgramRun::Output::ClosedPipe, false, "Broken pipe"},
    {ProgramRun::Output::ClosedPipe, true, "Broken pipe"},
};

} // namespace

TEST(StandardStreams, AFailedStandardOutputFailsTheRunButNotTheCopies) {
    TemporaryTree tree;
    const std::string images = writeImages(tree);
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(std::string(c.reason) + (c.resize ? " resize" : " query"));
        const fs::path save = tree.root() / "save";
        fs::remove_all(save);
        ProgramRun run;
        run.output = c.output;
        run.arguments = {images};
        if (c.resize) {
            run.arguments.insert(run.arguments.end(), {save.string() + "/", "50%"});
        }
        const ProgramResult result = run.run();
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, std::string("TavroImageResizer: cannot write to standard output: ") +
                                  c.reason + "\n");
        if (!c.resize) {
            continue;
        }
        const auto copies = filesBelow(save);
        EXPECT_EQ(copies.size(), static_cast<std::size_t>(kImageCount));
        for (const auto& [name, bytes] : copies) {
            SCOPED_TRACE(name);
            EXPECT_EQ(readImageInfo(save / name).width, 6);
            EXPECT_TRUE(decodesFully(save / name));
            EXPECT_EQ(bytes.find("ImageSize"), std::string::npos) << "program text in a copy";
        }
    }
}

TEST(StandardStreams, LowerCaseEndingsAreFoundUnderATurkishLocale) {
    locale_t turkish = newlocale(LC_ALL_MASK, "tr_TR.UTF-8", nullptr);
    if (turkish == nullptr) {
        GTEST_SKIP() << "the locale tr_TR.UTF-8 is not installed (scripts/install-deps.sh)";
    }
    freelocale(turkish);
    TemporaryTree tree;
    for (const char* name : {"a.tif", "b.tiff", "c.TIF", "d.jpg", "e.gif"}) {
        writeTestImage(tree.root() / "images" / name, 4, 2);
    }
    const std::string images = (tree.root() / "images").string() + "/";
    ProgramRun run;
    run.environment = {"LC_ALL=tr_TR.UTF-8"};
    run.arguments = {images};
    EXPECT_NE(run.run().out.find("OK. Got imageSize 5 files"), std::string::npos);
    run.arguments = {images, (tree.root() / "save").string() + "/", "50%"};
    EXPECT_NE(run.run().out.find("OK. Resized 5 files"), std::string::npos);
}
