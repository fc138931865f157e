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

// In folders of ten: the second run cleans each folder as it comes to it, while the first
// may still be writing there.
constexpr int kImages = 240;

std::string imageName(int i) {
    std::string name = "f";
    name.append(std::to_string(i / 10)).append("/p").append(std::to_string(i)).append(".jpg");
    return name;
}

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
    for (const auto& entry : fs::recursive_directory_iterator(save, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".") && entry.is_regular_file(error) &&
            entry.file_size(error) != placeholderSize) {
            ++replaced;
        }
    }
    return replaced;
}

} // namespace

TEST(SaveFolder, TwoRunsAtOnceReportAndKeepEveryCopy) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "photo.jpg", 800, 600);
    for (int i = 0; i < kImages; ++i) {
        const fs::path image = tree.root() / "images" / imageName(i);
        fs::create_directories(image.parent_path());
        fs::copy_file(tree.root() / "photo.jpg", image);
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
            tree.write("save/" + imageName(i), placeholder);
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
            EXPECT_FALSE(fs::path(name).filename().string().starts_with(".tavro-"))
                << "a temporary was left";
            const ImageInfo info = readImageInfo(save / name);
            if (info.width == 400 && info.height == 300 && decodesFully(save / name)) {
                ++whole;
            }
        }
        EXPECT_EQ(whole, kImages);
    }
}

// The walk holds a descriptor for each folder level of both trees, so the limit stops it
// some levels down: at a save folder, which gets its report, or at an image folder, which
// lists nothing; either way one line on standard error names the folder and the reason.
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
    const std::string images = (tree.root() / "images").string() + "/";
    const std::string save = (tree.root() / "save").string() + "/";
    const std::string reason = ": Too many open files\n";
    for (const char* limit : {"10", "11"}) {
        SCOPED_TRACE(limit);
        fs::remove_all(save);
        ProgramRun run;
        run.program = "/bin/sh";
        run.arguments = {"-c",
                         std::string("ulimit -n ") + limit + " || exit 99; exec \"$0\" \"$@\"",
                         TAVRO_PROGRAM_PATH,
                         images,
                         save,
                         "50%"};
        const ProgramResult result = run.run();
        if (result.exitStatus == 99) {
            GTEST_SKIP() << "the shell cannot lower the limit of open files";
        }
        // Files the lack of descriptors fails may be named too, each with the same reason.
        const std::string prefix = "TavroImageResizer: ";
        const std::string first = result.err.substr(0, result.err.find('\n') + 1);
        ASSERT_TRUE(first.starts_with(prefix) && first.ends_with("/" + reason) &&
                    result.err.ends_with("\n"))
            << result.err;
        for (std::size_t line = 0; line < result.err.size();
             line = result.err.find('\n', line) + 1) {
            const std::string text =
                result.err.substr(line, result.err.find('\n', line) + 1 - line);
            EXPECT_TRUE(text.starts_with(prefix) && text.ends_with(reason)) << text;
        }
        const std::string folder =
            first.substr(prefix.size(), first.size() - prefix.size() - reason.size());
        if (folder.starts_with(save)) {
            EXPECT_NE(result.out.find(
                          "Message:Exception: Failed to create a saveFolder: " + folder + "\n"),
                      std::string::npos)
                << result.out;
            EXPECT_EQ(result.exitStatus, 1);
        } else {
            EXPECT_TRUE(folder.starts_with(images + "d0/")) << folder;
            EXPECT_NE(result.out.find("SourceFileNames=" + folder + "*.*\n"), std::string::npos);
            EXPECT_EQ(result.out.find("SourceImageSize: width=8 height=8  " + folder),
                      std::string::npos);
        }
    }
}
