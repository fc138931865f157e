// End-to-end: both modes over the whole shared image corpus, good and malformed files.
// Every file its manifest marks "load" is listed with its size and copied at half size;
// every file marked "refuse" is skipped and named on standard error in both modes, as is
// every file that gets no copy; nothing else lands in the save tree.
#include "CorpusManifest.h"
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The manifest's rows by path.
std::map<std::string, CorpusFile> manifestByPath(const fs::path& corpus) {
    std::map<std::string, CorpusFile> files;
    for (CorpusFile& file : readCorpusManifest(corpus)) {
        files[file.path] = std::move(file);
    }
    return files;
}

std::string sizeLine(const std::string& path, int width, int height) {
    return "ImageFile: '" + path + "'  width = " + std::to_string(width) +
           " height = " + std::to_string(height) + ".\n";
}

bool sanitizersSilent(const ProgramResult& result) {
    return result.err.find("Sanitizer") == std::string::npos &&
           result.err.find("runtime error") == std::string::npos;
}

} // namespace

// Over the shared corpus where it is present, else over the committed fixtures.
TEST(CorpusRun, BothModesOverEveryFile) {
    const fs::path corpus = corpusPresent() ? fs::path(TAVRO_CORPUS_DIR) : committedFixtures();
    const std::string root = fs::canonical(corpus).string();
    const auto manifest = manifestByPath(corpus);
    ASSERT_GT(manifest.size(), corpusPresent() ? 1000u : 40u);

    const ProgramResult query = runProgram({root + "/"});
    EXPECT_TRUE(sanitizersSilent(query)) << query.err;
    EXPECT_EQ(query.exitStatus, 0);
    EXPECT_NE(query.out.rfind("OK. Got imageSize "), std::string::npos);

    TemporaryTree tree;
    const fs::path save = tree.root() / "half";
    const ProgramResult resize = runProgram({root + "/", save.string() + "/", "50%"});
    EXPECT_TRUE(sanitizersSilent(resize)) << resize.err;
    // The corpus and the fixtures hold files that are refused.
    EXPECT_EQ(resize.exitStatus, 3);
    EXPECT_NE(resize.out.rfind("OK. Resized "), std::string::npos);

    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(save)) {
        if (!entry.is_directory()) {
            written.insert(fs::relative(entry.path(), save).string());
        }
    }

    int loads = 0;
    int refusals = 0;
    for (const auto& [path, entry] : manifest) {
        SCOPED_TRACE(path);
        const std::string source = root + "/" + path;
        if (entry.expected == "load") {
            ++loads;
            EXPECT_NE(query.out.find(sizeLine(source, entry.width, entry.height)),
                      std::string::npos);
            const int halfWidth = entry.width / 2;
            const int halfHeight = entry.height / 2;
            // A source whose pixel data ends early is never written as a partly grey
            // copy, even where its suite counts it as good.
            if (halfWidth == 0 || halfHeight == 0 || !decodesFully(source)) {
                EXPECT_EQ(written.count(path), 0u);
                EXPECT_NE(resize.err.find("TavroImageResizer: " + source + ": "),
                          std::string::npos);
                continue;
            }
            const ImageInfo copy = readImageInfo(save / path);
            EXPECT_EQ(copy.width, halfWidth);
            EXPECT_EQ(copy.height, halfHeight);
            EXPECT_NE(copy.format, "");
        } else if (entry.expected == "refuse") {
            ++refusals;
            EXPECT_EQ(query.out.find("ImageFile: '" + source + "'"), std::string::npos);
            EXPECT_EQ(written.count(path), 0u);
            EXPECT_NE(query.err.find("TavroImageResizer: " + source + ": "), std::string::npos);
            EXPECT_NE(resize.err.find("TavroImageResizer: " + source + ": "), std::string::npos);
        }
    }
    // A reason is a few of the decoder's lines, not the whole of what it said.
    for (const std::string* err : {&query.err, &resize.err}) {
        std::istringstream lines(*err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LT(line.size(), 400u) << line;
        }
    }
    for (const std::string& path : written) {
        EXPECT_EQ(manifest.count(path), 1u) << "unexpected file in the save tree: " << path;
    }
    std::printf("corpus: %zu files, %d load, %d refuse, %zu copies written\n", manifest.size(),
                loads, refusals, written.size());
}
