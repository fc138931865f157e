// End-to-end: copies become visible only complete. A run killed at any moment leaves
// only whole, decodable copies, and at most the named temporary of a copy being replaced
// (killed between naming it and renaming it), which the next run removes; a run that hits the
// file-size limit goes on, counts only the copies that fit, and leaves an existing copy unchanged;
// a save folder swapped with a link while runs go never sends a copy into the image tree.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Every regular file below root by relative path, with a checksum of its bytes.
std::map<std::string, std::size_t> checksumsBelow(const fs::path& root) {
    std::map<std::string, std::size_t> sums;
    for (const auto& [name, bytes] : filesBelow(root)) {
        sums[name] = std::hash<std::string>{}(bytes);
    }
    return sums;
}

// The name a save gives an unnamed file to swap it in over an existing copy.
bool isTemporaryName(const std::string& relativePath) {
    const std::string name = fs::path(relativePath).filename().string();
    return name.size() == 7 + 16 + 4 && name.starts_with(".tavro-") && name.ends_with(".tmp") &&
           name.find_first_not_of("0123456789abcdef", 7) == 7 + 16;
}

} // namespace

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
        bool temporaryLeft = false;
        for (const auto& [name, bytes] : filesBelow(save)) {
            SCOPED_TRACE(name);
            if (result.killed && isTemporaryName(name)) {
                temporaryLeft = true;
                continue;
            }
            EXPECT_EQ(sources.count(name), 1u) << "a file that is no copy was left behind";
            EXPECT_TRUE(decodesFully(save / name));
        }
        if (temporaryLeft) {
            ProgramRun rerun;
            rerun.arguments = run.arguments;
            EXPECT_EQ(rerun.run().exitStatus, 0);
            for (const auto& [name, bytes] : filesBelow(save)) {
                EXPECT_EQ(sources.count(name), 1u) << name << " was left by the killed run";
            }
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
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.out.find("OK. Resized 5 files"), std::string::npos) << result.out;
    const std::string i = (tree.root() / "images").string();
    EXPECT_EQ(result.err,
              "TavroImageResizer: " + i + "/big.bmp: cannot be written: File too large\n" +
                  "TavroImageResizer: " + i + "/big.jpg: cannot be written: File too large\n" +
                  "TavroImageResizer: 2 of 7 images failed\n");
    EXPECT_EQ(result.out.find("ResizedImageSize: width=750"), std::string::npos);
    EXPECT_EQ(entriesBelow(save),
              (std::set<std::string>{"a.jpg", "b.png", "big.jpg", "c.gif", "d.tif", "e.bmp"}));
    EXPECT_EQ(readFile(save / "big.jpg"), existing);
}

// A save folder swapped again and again with a link to the image tree while runs go:
// each copy is checked and written through one handle of its folder, so no original is
// replaced and no temporary file is left in either tree.
TEST(SafeWrite, ASaveFolderSwappedWithALinkNeverReachesTheOriginals) {
    TemporaryTree tree;
    for (const char* name : {"a.jpg", "b.png", "c.gif", "d.tif", "e.bmp", "f.png"}) {
        writeTestImage(tree.root() / "images" / "sub" / name, 24, 16);
    }
    const std::map<std::string, std::size_t> originals = checksumsBelow(tree.root() / "images");
    const fs::path saveSub = tree.makeFolder("save/sub");
    const fs::path swapped = tree.root() / "swapped";
    fs::create_directory_symlink(tree.root() / "images" / "sub", swapped);

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (renameat2(AT_FDCWD, saveSub.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE) ==
                0) {
                ++swaps;
            }
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end || runs < 3) {
        runProgram({(tree.root() / "images").string() + "/", (tree.root() / "save").string() + "/",
                    "50%"});
        ++runs;
    }
    stop = true;
    swapper.join();
    std::printf("runs: %d, swaps: %d\n", runs, swaps.load());

    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(checksumsBelow(tree.root() / "images"), originals);
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        EXPECT_NE(entry.path().filename().string().rfind(".tavro-", 0), 0u) << entry.path();
    }
}
