// End-to-end: --format writes every copy in one format under its new name, gives a copy
// name two sources of a folder would take to the first in listing order (in every shard
// alike), and keeps the --update record under the copy's new name.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each printed "ResizedImageSize" or "UpToDate" line's path.
std::set<std::string> printed(const std::string& out, const std::string& prefix) {
    std::set<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            const std::size_t spaces = line.rfind("  ");
            paths.insert(spaces == std::string::npos ? line.substr(prefix.size())
                                                     : line.substr(spaces + 2));
        }
    }
    return paths;
}

std::string recordOf(const fs::path& copy) {
    char record[4096];
    const ssize_t length = getxattr(copy.c_str(), "user.tavro.source", record, sizeof record);
    return length > 0 ? std::string(record, static_cast<std::size_t>(length)) : std::string();
}

class FormatRun : public testing::Test {
protected:
    std::string folder(const std::string& name) const {
        return tree.root().string() + "/" + name + "/";
    }

    ProgramResult resize(std::vector<std::string> options, const std::string& save,
                         const std::string& param = "50%") const {
        options.insert(options.end(), {folder("images"), folder(save), param});
        return runProgram(options);
    }

    TemporaryTree tree;
};

} // namespace

TEST_F(FormatRun, EveryCopyIsInTheFormatUnderItsNameOrTheFormatsEnding) {
    const char* const sources[] = {"IMG_1.JPG", "a.jpeg", "b.TIFF", "c.png", "d.gif", "sub/e.bmp"};
    for (const char* name : sources) {
        writeTestImage(tree.root() / "images" / name, 40, 30);
    }
    struct Case {
        std::string format;
        std::string magicName;
        std::vector<std::string> copies; // in the order of sources
    };
    const Case cases[] = {
        {"webp", "WEBP", {"IMG_1.webp", "a.webp", "b.webp", "c.webp", "d.webp", "sub/e.webp"}},
        {"jpeg", "JPEG", {"IMG_1.JPG", "a.jpeg", "b.jpg", "c.jpg", "d.jpg", "sub/e.jpg"}},
        {"tiff", "TIFF", {"IMG_1.tif", "a.tif", "b.TIFF", "c.tif", "d.tif", "sub/e.tif"}},
        {"png", "PNG", {"IMG_1.png", "a.png", "b.png", "c.png", "d.png", "sub/e.png"}},
        {"avif", "AVIF", {"IMG_1.avif", "a.avif", "b.avif", "c.avif", "d.avif", "sub/e.avif"}},
        {"JXL", "JXL", {"IMG_1.jxl", "a.jxl", "b.jxl", "c.jxl", "d.jxl", "sub/e.jxl"}},
        {"gif", "GIF", {"IMG_1.gif", "a.gif", "b.gif", "c.gif", "d.gif", "sub/e.gif"}},
        {"bmp", "BMP", {"IMG_1.bmp", "a.bmp", "b.bmp", "c.bmp", "d.bmp", "sub/e.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string save = "out-" + c.format;
        const ProgramResult result = resize({"--format", c.format}, save);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::set<std::string> expected;
        std::set<std::string> entries = {"sub/"};
        for (std::size_t i = 0; i < std::size(sources); ++i) {
            SCOPED_TRACE(c.copies[i]);
            expected.insert(folder(save) + c.copies[i]);
            entries.insert(c.copies[i]);
            const ImageInfo info = readImageInfo(tree.root() / save / c.copies[i]);
            EXPECT_EQ(info.format, c.magicName);
            EXPECT_EQ(info.width, 20);
            EXPECT_EQ(info.height, 15);
        }
        // The printed destination is the copy's own name, and nothing else is written.
        EXPECT_EQ(printed(result.out, "ResizedImageSize: "), expected);
        EXPECT_EQ(entriesBelow(tree.root() / save), entries);
    }
}

TEST_F(FormatRun, TheFirstSourceInListingOrderTakesACopyNameAndTheOthersFail) {
    // Listed as a.jpg, a.PNG, a.png, b.png (A to Z folded, then unfolded code points).
    writeTestImage(tree.root() / "images/a.jpg", 40, 30);
    writeTestImage(tree.root() / "images/a.PNG", 20, 10);
    writeTestImage(tree.root() / "images/a.png", 60, 10);
    writeTestImage(tree.root() / "images/b.png", 30, 30);
    writeTestImage(tree.root() / "images/sub/a.gif", 30, 20);
    const std::string images = folder("images");
    const std::string failures = "TavroImageResizer: " + images +
                                 "a.PNG: its copy's name a.webp is taken by the copy of "
                                 "a.jpg\n"
                                 "TavroImageResizer: " +
                                 images +
                                 "a.png: its copy's name a.webp is taken by the copy of "
                                 "a.jpg\n";
    const ProgramResult whole = resize({"--format", "webp"}, "whole");
    EXPECT_EQ(whole.exitStatus, 3);
    EXPECT_EQ(whole.err, failures + "TavroImageResizer: 2 of 5 images failed\n");
    EXPECT_EQ(printed(whole.out, "ResizedImageSize: "),
              (std::set<std::string>{folder("whole") + "a.webp", folder("whole") + "b.webp",
                                     folder("whole") + "sub/a.webp"}));
    // A failed source prints no line of its own.
    EXPECT_EQ(whole.out.find(images + "a.PNG"), std::string::npos);
    EXPECT_EQ(whole.out.find(images + "a.png"), std::string::npos);
    EXPECT_EQ(readImageInfo(tree.root() / "whole/a.webp").width, 20);
    EXPECT_EQ(readImageInfo(tree.root() / "whole/sub/a.webp").width, 15);

    // Three shards into one save folder decide alike: the same tree, the same failures,
    // though a.PNG's shard (1) does not own a.jpg (shard 2).
    std::string shardErrors;
    int failed = 0;
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        SCOPED_TRACE(shard);
        const ProgramResult result = resize({"--shard", shard, "--format", "webp"}, "shards");
        EXPECT_EQ(result.exitStatus, result.err.empty() ? 0 : 3) << result.err;
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" images failed") == std::string::npos) {
                shardErrors += line + "\n";
                ++failed;
            }
        }
    }
    EXPECT_EQ(failed, 2);
    std::istringstream expectedLines(failures);
    std::istringstream shardLines(shardErrors);
    std::multiset<std::string> expectedSet, shardSet;
    for (std::string line; std::getline(expectedLines, line);) {
        expectedSet.insert(line);
    }
    for (std::string line; std::getline(shardLines, line);) {
        shardSet.insert(line);
    }
    EXPECT_EQ(shardSet, expectedSet);
    EXPECT_EQ(entriesBelow(tree.root() / "shards"), entriesBelow(tree.root() / "whole"));
    EXPECT_TRUE(filesBelow(tree.root() / "shards") == filesBelow(tree.root() / "whole"));

    // An update keeps the copies that stand, and the losers still fail.
    const ProgramResult again = resize({"--format", "webp", "--update"}, "whole");
    EXPECT_EQ(again.exitStatus, 3);
    EXPECT_EQ(again.err, whole.err);
    EXPECT_EQ(printed(again.out, "UpToDate: ").size(), 3u);
    EXPECT_EQ(readImageInfo(tree.root() / "whole/a.webp").width, 20);
}

// The record is the one on the copy of the new name, and names the format; a run without
// --format writes and takes the record it always has.
TEST_F(FormatRun, UpdateTakesTheRecordOfTheCopysNewNameMadeInTheSameFormat) {
    writeTestImage(tree.root() / "images/a.png", 40, 30);
    writeTestImage(tree.root() / "images/b.jpg", 40, 30);
    struct Step {
        std::vector<std::string> options;
        std::set<std::string> made; // copies made again; the others are kept
    };
    const Step steps[] = {
        {{}, {"a.png", "b.jpg"}},
        {{"--format", "webp"}, {"a.webp", "b.webp"}},
        {{"--format", "webp"}, {}},
        {{"--format", "webp", "--quality", "70"}, {"a.webp", "b.webp"}},
        {{"--format", "avif"}, {"a.avif", "b.avif"}},
        // The same names as without --format, but another record.
        {{"--format", "png"}, {"a.png", "b.png"}},
        {{"--format", "jpeg"}, {"a.jpg", "b.jpg"}},
        {{}, {"a.png", "b.jpg"}},
        {{}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.options));
        std::vector<std::string> options = step.options;
        options.push_back("--update");
        const ProgramResult result = resize(options, "out");
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::set<std::string> made;
        for (const std::string& path : printed(result.out, "ResizedImageSize: ")) {
            made.insert(path.substr(folder("out").size()));
        }
        EXPECT_EQ(made, step.made);
        EXPECT_EQ(printed(result.out, "UpToDate: ").size(), 2 - step.made.size());
    }
    EXPECT_EQ(recordOf(tree.root() / "out/a.png").find("copy="), std::string::npos);
    const std::string webp = recordOf(tree.root() / "out/a.webp");
    EXPECT_NE(webp.find("\ncopy=quality=70,format=webp\nparam=50%"), std::string::npos) << webp;
    EXPECT_NE(recordOf(tree.root() / "out/b.png").find("\ncopy=format=png\n"), std::string::npos);
}
