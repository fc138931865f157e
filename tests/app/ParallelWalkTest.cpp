// End-to-end: a run on one core and a run on every core print the same bytes on both
// streams, write the same tree and count the same, including a walk that ends in a report
// midway.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// cores "all": whatever this test may use.
ProgramResult runOn(const std::string& cores, const std::vector<std::string>& arguments) {
    if (cores == "all") {
        return runProgram(arguments);
    }
    // taskset sets the cores and then becomes the program, so the output and the exit status are
    // the program's own.
    ProgramRun run;
    run.program = "/usr/bin/taskset";
    run.arguments = {"-c", cores, TAVRO_PROGRAM_PATH};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return run.run();
}

std::string numberedName(const char* prefix, int number, const char* ending) {
    std::string name(prefix);
    name += std::to_string(number);
    name += ending;
    return name;
}

// Images of very different sizes side by side, so that jobs finish out of order, and
// files that fail between them.
void makeTree(const TemporaryTree& tree) {
    // Every fifth image is a 900x451 JPEG and the four after it are small: i = 5 gives img105.jpg
    // at 900 wide, i = 6 gives img106.png at 14x8. Starting at 100 keeps the numbers three digits
    // long, so the order by name is also the order by number.
    for (int i = 0; i < 40; ++i) {
        const int side = i % 5 == 0 ? 900 : 8 + i;
        const char* endings[] = {".jpg", ".png", ".gif", ".tif", ".bmp"};
        writeTestImage(tree.root() / "images" / numberedName("img", 100 + i, endings[i % 5]), side,
                       side / 2 + 1);
    }
    // The leading bytes are a JPEG's, so this file is taken for an image and fails as damaged,
    // unlike the text files below, which fail as no image at all.
    tree.write("images/broken.jpg", "\xFF\xD8\xFF not really");
    for (const int i : {3, 17, 29}) {
        tree.write("images/" + numberedName("img", 100 + i, "-text.gif"), "text");
    }
    tree.write("images/readme.txt", "text");
    for (int i = 0; i < 12; ++i) {
        writeTestImage(tree.root() / "images" / "nested" / numberedName("n", i, ".png"),
                       i % 4 == 0 ? 700 : 20, 30);
    }
    writeTestImage(tree.root() / "images" / "nested" / "deeper" / "last.jpg", 64, 64);
}

} // namespace

TEST(ParallelWalk, OneCoreAndAllCoresGiveTheSameOutputAndTree) {
    if (!fs::exists("/usr/bin/taskset")) {
        GTEST_SKIP() << "taskset is not installed";
    }
    TemporaryTree tree;
    makeTree(tree);
    const std::string images = (tree.root() / "images").string() + "/";

    const ProgramResult oneQuery = runOn("0", {images});
    const ProgramResult allQuery = runOn("all", {images});
    EXPECT_EQ(allQuery.out, oneQuery.out);
    EXPECT_EQ(allQuery.err, oneQuery.err);
    // 40 images in the top folder, 12 in nested and 1 in deeper make 53; broken.jpg and the three
    // text files named .gif are the 4 failures of 57.
    EXPECT_NE(oneQuery.out.find("OK. Got imageSize 53 files"), std::string::npos) << oneQuery.out;
    // The failed files in listing order, then the count.
    const std::string i = images.substr(0, images.size() - 1);
    const std::string notAnImage =
        ": not an image: its content is no JPEG, PNG, GIF, TIFF or BMP\n";
    // From the first text file to the end of the stream the match is exact, so an extra or
    // misplaced line fails here. Only the wording after "damaged: " is left open, in the next
    // check, which also pins broken.jpg as the first line.
    EXPECT_EQ(oneQuery.err.substr(oneQuery.err.find("TavroImageResizer: " + i + "/img103")),
              "TavroImageResizer: " + i + "/img103-text.gif" + notAnImage + "TavroImageResizer: " +
                  i + "/img117-text.gif" + notAnImage + "TavroImageResizer: " + i +
                  "/img129-text.gif" + notAnImage + "TavroImageResizer: 4 of 57 images failed\n");
    EXPECT_EQ(oneQuery.err.find("TavroImageResizer: " + i + "/broken.jpg: damaged: "), 0u)
        << oneQuery.err;

    const std::string one = (tree.root() / "one").string() + "/";
    const std::string all = (tree.root() / "all").string() + "/";
    const ProgramResult oneResize = runOn("0", {images, one, "50%"});
    const ProgramResult allResize = runOn("all", {images, all, "50%"});
    std::string allOut = allResize.out;
    // The runs print different save folders, so one name is rewritten as the other before
    // comparing. Searching again from the same position still ends, as the replacement does not
    // contain the text searched for.
    for (std::size_t at = allOut.find(all); at != std::string::npos; at = allOut.find(all, at)) {
        allOut.replace(at, all.size(), one);
    }
    EXPECT_EQ(allOut, oneResize.out);
    EXPECT_EQ(allResize.err, oneResize.err);
    EXPECT_EQ(oneResize.err, oneQuery.err);
    EXPECT_EQ(oneResize.exitStatus, 3);
    EXPECT_EQ(allResize.exitStatus, oneResize.exitStatus);
    EXPECT_EQ(filesBelow(tree.root() / "all"), filesBelow(tree.root() / "one"));
    EXPECT_EQ(entriesBelow(tree.root() / "all"), entriesBelow(tree.root() / "one"));
    EXPECT_NE(oneResize.out.find("OK. Resized 53 files"), std::string::npos) << oneResize.out;
}

TEST(ParallelWalk, AWalkEndingInAReportPrintsTheSameLinesFirst) {
    if (!fs::exists("/usr/bin/taskset")) {
        GTEST_SKIP() << "taskset is not installed";
    }
    TemporaryTree tree;
    makeTree(tree);
    const std::string images = (tree.root() / "images").string() + "/";
    // A file where the save tree needs the folder "nested": the folder below it cannot be
    // created, which ends the whole walk with a report.
    const std::map<std::string, ProgramResult> results = [&] {
        std::map<std::string, ProgramResult> r;
        for (const char* cores : {"0", "all"}) {
            const fs::path save = tree.root() / (std::string("save-") + cores);
            // The blocking file must stand there before the run starts. The tree takes names
            // relative to its root, hence the conversion.
            tree.write(fs::relative(save / "nested", tree.root()).string(), "blocking file");
            r[cores] = runOn(cores, {images, save.string() + "/", "50%"});
            const std::string name = save.string();
            // Each run has its own save folder, so both streams get one placeholder for it;
            // otherwise the texts could not be equal.
            for (std::string* text : {&r[cores].out, &r[cores].err}) {
                for (std::size_t at = text->find(name); at != std::string::npos;
                     at = text->find(name, at)) {
                    text->replace(at, name.size(), "SAVE");
                }
            }
        }
        return r;
    }();
    const ProgramResult& one = results.at("0");
    const ProgramResult& all = results.at("all");
    EXPECT_EQ(all.out, one.out);
    EXPECT_EQ(all.err, one.err);
    // The report ends the run with 1, not with the 3 of a walk that finishes with failed images.
    EXPECT_EQ(one.exitStatus, 1);
    EXPECT_NE(one.out.find("Exception{\nMessage:Exception: Failed to create a saveFolder: "
                           "SAVE/nested/deeper/\n"),
              std::string::npos)
        << one.out;
    EXPECT_EQ(one.out.find("OK. Resized"), std::string::npos);
    // Work done ahead on other cores must not show: a parallel run may leave no file that the
    // one-core run had not written when the walk ended.
    EXPECT_EQ(filesBelow(tree.root() / "save-0"), filesBelow(tree.root() / "save-all"));
    EXPECT_EQ(entriesBelow(tree.root() / "save-0"), entriesBelow(tree.root() / "save-all"));
}
