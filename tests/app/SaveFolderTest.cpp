// End-to-end: two runs of one tree into one save folder at once lose nothing, with unnamed
// files and with named temporaries only (as on a network file system): the second run's
// cleanup leaves the temporaries the first one still writes. A save folder that cannot be
// opened for lack of descriptors gets its report and the system's reason.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 240;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// How many of the placeholder copies a run has replaced so far.
int replacedIn(const fs::path& save, std::uintmax_t placeholderSize) {
    int replaced = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(save, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".") && entry.file_size(error) != placeholderSize) {
            ++replaced;
        }
    }
    return replaced;
}

} // namespace

TEST(SaveFolder, TwoRunsAtOnceReportAndKeepEveryCopy) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "photo.jpg", 800, 600);
    tree.makeFolder("images");
    for (int i = 0; i < kImages; ++i) {
        fs::copy_file(tree.root() / "photo.jpg",
                      tree.root() / "images" / ("p" + std::to_string(i) + ".jpg"));
    }
    const std::string images = (tree.root() / "images").string() + "/";
    const std::string placeholder = "an old copy";

    const struct {
        const char* what;
        std::string program;
    } modes[] = {
        {"unnamed files", TAVRO_PROGRAM_PATH},
        {"named temporaries only", TAVRO_NAMED_TEMPORARIES_PROGRAM_PATH},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        const fs::path save = tree.root() / "save";
        fs::remove_all(save);
        // Copies that exist are replaced through a named temporary in either mode.
        for (int i = 0; i < kImages; ++i) {
            tree.write("save/p" + std::to_string(i) + ".jpg", placeholder);
        }
        ProgramRun run;
        run.program = mode.program;
        run.arguments = {images, save.string() + "/", "50%"};
        ProgramResult first;
        std::thread firstRun([&] { first = run.run(); });
        // The second run starts, and cleans the folder, while the first is writing.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (replacedIn(save, placeholder.size()) < kImages / 8 &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ProgramResult second = run.run();
        firstRun.join();

        for (const ProgramResult* result : {&first, &second}) {
            EXPECT_EQ(result->exitStatus, 0);
            EXPECT_EQ(result->err, "");
            EXPECT_EQ(countOf(result->out, "ResizedImageSize: width=400 height=300"),
                      static_cast<std::size_t>(kImages));
            EXPECT_NE(result->out.find("OK. Resized " + std::to_string(kImages) + " files"),
                      std::string::npos)
                << result->out.substr(result->out.size() -
                                      std::min<std::size_t>(result->out.size(), 200));
        }
        int whole = 0;
        for (const auto& [name, bytes] : filesBelow(save)) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(name.starts_with(".tavro-")) << "a temporary was left";
            const ImageInfo info = readImageInfo(save / name);
            if (info.width == 400 && info.height == 300 && decodesFully(save / name)) {
                ++whole;
            }
        }
        EXPECT_EQ(whole, kImages);
    }
}

// The walk holds a descriptor for each folder level; the limit stops it some levels down.
TEST(SaveFolder, TooFewDescriptorsGetTheReportAndTheSystemsReason) {
#ifdef TAVRO_SANITIZED_PROGRAM
    GTEST_SKIP() << "the sanitizers' own checks open descriptors, which the limit leaves none of";
#endif
    TemporaryTree tree;
    std::string deep = "images";
    for (int level = 0; level < 12; ++level) {
        deep += "/d" + std::to_string(level);
        writeTestImage(tree.root() / deep / "photo.png", 8, 8);
    }
    const std::string save = (tree.root() / "save").string() + "/";
    ProgramRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c",
                     "ulimit -n 10 || exit 99; exec \"$0\" \"$@\"",
                     TAVRO_PROGRAM_PATH,
                     (tree.root() / "images").string() + "/",
                     save,
                     "50%"};
    const ProgramResult result = run.run();
    if (result.exitStatus == 99) {
        GTEST_SKIP() << "the shell cannot lower the limit of open files";
    }
    const std::string report = "Message:Exception: Failed to create a saveFolder: ";
    const std::size_t at = result.out.find(report);
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::size_t start = at + report.size();
    const std::string folder = result.out.substr(start, result.out.find('\n', start) - start);
    EXPECT_TRUE(folder.starts_with(save + "d0/")) << folder;
    EXPECT_EQ(result.err, "TavroImageResizer: " + folder + ": Too many open files\n");
    EXPECT_EQ(result.exitStatus, 1);
}
