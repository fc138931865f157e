// End-to-end: copies become visible only complete. A run killed at any moment leaves
// only whole, decodable copies and no temporary files; a run that hits the file-size
// limit goes on, counts only the copies that fit, and leaves an existing copy unchanged.
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace fs = std::filesystem;

TEST(SafeWrite, AKilledRunLeavesOnlyCompleteCopies) {
    TemporaryTree tree;
    std::set<std::string> sources;
    const char* endings[] = {".jpg", ".png", ".tif", ".gif", ".bmp"};
    for (int i = 0; i < 20; ++i) {
        const std::string name =
            std::string(i < 10 ? "" : "sub/") + "photo" + std::to_string(i) + endings[i % 5];
        writeTestImage(tree.root() / "images" / name, 1800, 1200);
        sources.insert(name);
    }
    const std::string images = (tree.root() / "images").string() + "/";

    int interrupted = 0;
    for (const int milliseconds : {30, 120, 250, 400, 700, 1000, 1500, 2500}) {
        SCOPED_TRACE(milliseconds);
        const fs::path save = tree.root() / ("save" + std::to_string(milliseconds));
        // Half of the copies already exist, so replacing them is interrupted too.
        for (int i = 0; i < 20; i += 2) {
            const auto name = *std::next(sources.begin(), i);
            writeTestImage(save / name, 10, 10);
        }
        ProgramRun run;
        run.arguments = {images, save.string() + "/", "90%"};
        run.killAfterMilliseconds = milliseconds;
        const ProgramResult result = run.run();
        interrupted += result.killed ? 1 : 0;
        for (const auto& [name, bytes] : filesBelow(save)) {
            SCOPED_TRACE(name);
            EXPECT_EQ(sources.count(name), 1u) << "a file that is no copy was left behind";
            EXPECT_TRUE(decodesFully(save / name));
        }
    }
    std::printf("kill points tried: 8, runs interrupted: %d\n", interrupted);
    EXPECT_GT(interrupted, 0);
}

TEST(SafeWrite, CopiesPastTheFileSizeLimitFailCleanly) {
    TemporaryTree tree;
    for (const char* name : {"a.jpg", "b.png", "c.gif", "d.tif", "e.bmp"}) {
        writeTestImage(tree.root() / "images" / name, 16, 16);
    }
    writeTestImage(tree.root() / "images" / "big.bmp", 1500, 1500);
    writeTestImage(tree.root() / "images" / "big.jpg", 1500, 1500);
    const fs::path save = tree.root() / "save";
    writeTestImage(save / "big.jpg", 10, 10);
    const std::string existing = readFile(save / "big.jpg");

    // 8 blocks of 512 bytes: the small copies fit, the big ones do not. The limit is set in
    // the child, which starts with the default action of SIGXFSZ (ending the process).
    ProgramRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c",
                     "ulimit -f 8; trap - XFSZ; exec \"$0\" \"$@\"",
                     TAVRO_PROGRAM_PATH,
                     (tree.root() / "images").string() + "/",
                     save.string() + "/",
                     "50%"};
    const ProgramResult result = run.run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("OK. Resized 5 files"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("ResizedImageSize: width=750"), std::string::npos);
    EXPECT_EQ(entriesBelow(save),
              (std::set<std::string>{"a.jpg", "b.png", "big.jpg", "c.gif", "d.tif", "e.bmp"}));
    EXPECT_EQ(readFile(save / "big.jpg"), existing);
}
