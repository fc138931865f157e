// End-to-end: shards of one resize (--shard K/N), alone, killed and through GNU parallel,
// write together the tree of one run; --update redoes exactly the copies that are not
// current; each run clears only its own leftover temporaries.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The destinations of the whole lines that begin with prefix (the output of a killed run
// may end within a line); a size line ends with two spaces and the path.
std::set<std::string> destinationsOf(const std::string& out, const std::string& prefix) {
    std::set<std::string> destinations;
    // Cuts the text after its last newline, so a line broken off by a kill is not taken for a
    // whole one. Without a newline rfind gives npos, npos + 1 wraps to 0, and no line is read.
    std::istringstream lines(out.substr(0, out.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only there, so this tests for a prefix
        // without scanning the line.
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        // "ResizedImageSize: width=12 height=8  /t/out/a.png" yields "/t/out/a.png". An "UpToDate:
        // " line has no double space before its path, so there the path is whatever follows the
        // prefix.
        const std::size_t spaces = line.rfind("  ");
        destinations.insert(spaces == std::string::npos ? line.substr(prefix.size())
                                                        : line.substr(spaces + 2));
    }
    return destinations;
}

// A set holds a destination once even if it was printed twice; tests that look for images done
// twice therefore add up the sizes of several such sets.
std::set<std::string> resizedIn(const std::string& out) {
    return destinationsOf(out, "ResizedImageSize: ");
}

std::set<std::string> keptIn(const std::string& out) {
    return destinationsOf(out, "UpToDate: ");
}

// Returns the last line with its newline, which is why the expected summaries end in one. For
// "a\nb\n" end is 3, the search back from 2 finds the newline at 1, and "b\n" is returned. A text
// of one line comes back whole, and an empty one stays empty.
std::string lastLine(const std::string& out) {
    const std::size_t end = out.empty() ? 0 : out.size() - 1;
    const std::size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos || end == 0 ? 0 : start + 1);
}

// Fixture that gives each test its own temporary tree. Tests fill "images", resize it into save
// folders beside it, and compare those folders with each other or with the printed destinations.
class ShardRun : public testing::Test {
protected:
    // count images in three folders, an empty folder and a file that is no image.
    void makeImages(int count) {
        // Image i goes to the root, a/ or a/b/ by i % 3, so img0 and img6 lie at the root, img1 in
        // a/ and img2 in a/b/. Tests name these paths literally, so a change of this rule breaks
        // them. Widths run from 24 to 30 and heights from 16 to 20, which keeps the images small
        // but not all alike.
        for (int i = 0; i < count; ++i) {
            const char* const folder[] = {"", "a/", "a/b/"};
            writeTestImage(tree.root() / ("images/" + std::string(folder[i % 3]) + "img" +
                                          std::to_string(i) + ".png"),
                           24 + i % 7, 16 + i % 5);
        }
        // The empty folder must still appear in a save folder, and the text file must be neither
        // copied nor counted.
        tree.makeFolder("images/empty");
        tree.write("images/a/notes.txt", "not an image");
    }

    // The trailing slash matters: the program's messages are compared with these paths as text,
    // and relative names are appended directly to them.
    std::string folder(const std::string& name) const {
        return tree.root().string() + "/" + name + "/";
    }

    ProgramResult resize(const std::vector<std::string>& options, const std::string& save,
                         const std::string& param = "50%") const {
        std::vector<std::string> arguments = options;
        // Options go before the three positional arguments: image folder, save folder, parameter.
        arguments.insert(arguments.end(), {images, folder(save), param});
        return runProgram(arguments);
    }

    // The text must match the program's last line character for character, with both folders
    // ending in a slash. Copies kept by --update are part of count.
    std::string summary(int count, const std::string& save,
                        const std::string& param = "50%") const {
        return "OK. Resized " + std::to_string(count) + " files in the folder '" + images +
               "' with param '" + param + "' and saved them to the folder '" + folder(save) + "'\n";
    }

    // Has no trailing slash, unlike folder(), because the expected messages name it bare and add
    // "/shard0" and so on themselves.
    std::string results(const std::string& save) const {
        return tree.root().string() + "/results-" + save;
    }

    ProgramResult cluster(std::vector<std::string> options, const std::string& save,
                          const std::string& param) const;

    // Compares names first, where folders count too, so a missing empty folder is noticed; then
    // the bytes of the files.
    void expectSameTree(const std::string& save, const std::string& reference) const {
        EXPECT_EQ(entriesBelow(tree.root() / save), entriesBelow(tree.root() / reference));
        // A plain comparison inside EXPECT_TRUE keeps the raw image bytes out of the failure
        // message, which EXPECT_EQ would print.
        EXPECT_TRUE(filesBelow(tree.root() / save) == filesBelow(tree.root() / reference));
    }

    TemporaryTree tree;
    // Must stay declared after tree: members are initialized in declaration order, and folder()
    // reads the tree's root.
    const std::string images = folder("images");
};

} // namespace

// One unsharded run sets the reference. Each shard then writes to a save folder of its own, so
// that what it made can be examined alone, before the four results are merged and compared with
// the reference.
TEST_F(ShardRun, EachShardMirrorsEveryFolderAndTogetherTheyWriteOneRunsTree) {
    makeImages(30);
    ASSERT_EQ(lastLine(resize({}, "whole").out), summary(30, "whole"));
    std::set<std::string> unionFiles;
    int total = 0;
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const std::string save = "shard" + std::to_string(index);
        const ProgramResult result = resize({"--shard", std::to_string(index) + "/4"}, save);
        const std::set<std::string> written = resizedIn(result.out);
        // A shard's summary counts the copies it made itself, not the 30 images of the tree.
        EXPECT_EQ(lastLine(result.out), summary(static_cast<int>(written.size()), save));
        EXPECT_EQ(result.exitStatus, 0);
        total += static_cast<int>(written.size());
        std::set<std::string> folders;
        for (const std::string& entry : entriesBelow(tree.root() / save)) {
            if (entry.back() == '/') {
                folders.insert(entry);
            } else {
                unionFiles.insert(entry);
            }
        }
        // Each shard makes all the folders, including those for which it may own no image and the
        // one that is empty in the source.
        EXPECT_EQ(folders, (std::set<std::string>{"a/", "a/b/", "empty/"}));
        // Overwriting lets the merge go on if two shards made the same copy, so that the counts
        // below report the overlap instead of an exception ending the test.
        fs::copy(tree.root() / save, tree.root() / "union",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // The two counts work together: total counts a copy once per shard that made it, unionFiles
    // once overall. An image done twice raises only the first, and an image nobody did lowers
    // both.
    EXPECT_EQ(total, 30);
    EXPECT_EQ(unionFiles.size(), 30U);
    expectSameTree("union", "whole");
}

TEST_F(ShardRun, AShardThatOwnsNoImageSucceedsWithZero) {
    // img0.png is in shard 1 of 4, so shards 0, 2 and 3 own nothing.
    makeImages(1);
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const std::string save = "shard" + std::to_string(index);
        const ProgramResult result = resize({"--shard", std::to_string(index) + "/4"}, save);
        EXPECT_EQ(lastLine(result.out), summary(index == 1 ? 1 : 0, save));
        EXPECT_EQ(result.exitStatus, 0);
        // Counts the printed copies as well, so the summary and the lines before it must agree.
        EXPECT_EQ(resizedIn(result.out).size(), index == 1 ? 1U : 0U);
        // Files of other shards print nothing.
        EXPECT_EQ(result.out.find("SourceImageSize") != std::string::npos, index == 1);
    }
    // Without --shard, nothing resized is still a failure.
    tree.write("none/x.txt", "no image");
    // The source holds only a text file. An empty shard is normal because others do the work, but
    // an unsharded run that resizes nothing must report status 1.
    const ProgramResult none = runProgram({folder("none"), folder("none-out"), "50%"});
    EXPECT_EQ(none.exitStatus, 1);
}

TEST_F(ShardRun, AKilledShardIsCompletedByItsRerun) {
    // Enough images that the first output arrives long before the shard's last copy.
    makeImages(240);
    resize({}, "whole");
    // Both references come from runs that are not interrupted, one for each parameter of the loop
    // below.
    resize({}, "whole25", "25%");
    // The order matters: the 25% round starts with a complete 50% tree in "out", so its runs must
    // recognize those copies as made with another parameter.
    for (const std::string param : {"50%", "25%"}) {
        SCOPED_TRACE(param);
        // The second round changes the parameter over the copies of the first.
        ProgramRun killed;
        killed.arguments = {"--shard", "0/2", "--update", images, folder("out"), param};
        killed.killAtFirstOutput = true;
        const ProgramResult interrupted = killed.run();
        // Had the shard finished before the kill, the rest would prove nothing about resuming, so
        // the test stops here.
        ASSERT_TRUE(interrupted.killed);
        EXPECT_EQ(interrupted.out.find("OK. Resized"), std::string::npos);

        const ProgramResult rerun = resize({"--shard", "0/2", "--update"}, "out", param);
        EXPECT_EQ(rerun.exitStatus, 0);
        // What the killed shard had finished is kept, not made again.
        for (const std::string& destination : resizedIn(interrupted.out)) {
            // A destination the killed run printed must already be a complete, recorded copy; if
            // its line came out before the copy was in place, the rerun would make it again and
            // this would fail.
            EXPECT_EQ(keptIn(rerun.out).count(destination), 1U) << destination;
        }
        EXPECT_EQ(resize({"--shard", "1/2", "--update"}, "out", param).exitStatus, 0);
        // Files are compared by name as well, so a temporary left by the killed shard fails this
        // too.
        expectSameTree("out", param == "50%" ? "whole" : "whole25");
    }
}

TEST_F(ShardRun, UpdateRedoesExactlyTheCopiesThatAreNotCurrent) {
    makeImages(200);
    const std::string touchedA = "a/img1.png";
    const std::string touchedB = "img6.png"; // with touchedA 1% of the files
    struct Case {
        const char* change;
        std::vector<std::string> options;
        std::string param;
        std::set<std::string> redone; // relative to the save folder; "*": every copy
    };
    const Case cases[] = {
        {"nothing", {"--update"}, "50%", {}},
        {"two sources touched", {"--update"}, "50%", {touchedA, touchedB}},
        // a/img1.png is in shard 0 of 2, img6.png in shard 1.
        {"two sources touched, shard 1 of 2", {"--update", "--shard", "1/2"}, "50%", {touchedB}},
        {"a copy without its record", {"--update"}, "50%", {"a/b/img2.png"}},
        {"a copy of the first revision", {"--update"}, "50%", {"a/b/img2.png"}},
        {"a copy missing", {"--update"}, "50%", {"a/b/img2.png"}},
        {"another parameter", {"--update"}, "25%", {"*"}},
        {"no --update", {}, "50%", {"*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case starts from a fresh plain run. The source times changed by an earlier case
        // stay changed, which does no harm because that run records the times as they now are.
        fs::remove_all(tree.root() / "out");
        // A plain run records the source on every copy.
        ASSERT_EQ(resize({}, "out").exitStatus, 0);
        const std::string change = c.change;
        if (change.rfind("two sources", 0) == 0) {
            for (const std::string& source : {touchedA, touchedB}) {
                const fs::path path = tree.root() / "images" / source;
                // The bytes of the source stay the same; the later time alone must make its copy
                // count as not current.
                fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
            }
        } else if (change == "a copy without its record") {
            // The copy itself stays intact. Without the attribute nothing tells which source and
            // parameter it was made from, so it has to be made again.
            ASSERT_EQ(removexattr((tree.root() / "out/a/b/img2.png").c_str(), "user.tavro.source"),
                      0);
        } else if (change == "a copy of the first revision") {
            // The record as copies were made before sizes followed the orientation.
            const std::string copy = (tree.root() / "out/a/b/img2.png").string();
            char record[4096];
            // The value is not terminated by a zero, so the returned length is needed to build the
            // string. A missing attribute, or one larger than the buffer, gives -1 and stops the
            // test below.
            const ssize_t length =
                getxattr(copy.c_str(), "user.tavro.source", record, sizeof record);
            ASSERT_GT(length, 0);
            std::string first(record, static_cast<std::size_t>(length));
            const std::size_t revision = first.find("\nrevision=2\n");
            ASSERT_NE(revision, std::string::npos);
            // Removes the newline before the revision but leaves the one after it, so the
            // neighbouring lines stay separate: "x\nrevision=2\ny" becomes "x\ny".
            first.erase(revision, std::string("\nrevision=2").size());
            ASSERT_EQ(setxattr(copy.c_str(), "user.tavro.source", first.data(), first.size(), 0),
                      0);
        } else if (change == "a copy missing") {
            fs::remove(tree.root() / "out/a/b/img2.png");
        }
        // Derived from the sources and not from the save folder, so a copy that is absent is still
        // expected. Only .png names count, which leaves out notes.txt.
        std::set<std::string> everyCopy;
        for (const auto& [relative, bytes] : filesBelow(tree.root() / "images")) {
            if (relative.ends_with(".png")) {
                everyCopy.insert(folder("out") + relative);
            }
        }
        std::set<std::string> redone;
        for (const std::string& relative : c.redone) {
            redone.insert(folder("out") + relative);
        }
        // The loop above has turned "*" into a path that does not exist; the whole set is replaced
        // here.
        if (c.redone.count("*") != 0) {
            redone = everyCopy;
        }
        const ProgramResult result = resize(c.options, "out", c.param);
        EXPECT_EQ(result.exitStatus, 0);
        // Equality checks both directions: a stale copy that was kept and a current copy that was
        // redone each fail.
        EXPECT_EQ(resizedIn(result.out), redone);
        const std::set<std::string> kept = keptIn(result.out);
        for (const std::string& destination : kept) {
            EXPECT_EQ(redone.count(destination), 0U) << destination;
        }
        // Only the sharded case has more than one option. It prints nothing for the files of the
        // other shard, so its two sets do not add up to all 200 copies; in the other cases they
        // do, as with 198 kept and 2 redone.
        const bool sharded = c.options.size() > 1;
        if (!sharded) {
            EXPECT_EQ(kept.size() + redone.size(), everyCopy.size());
        }
        // A kept copy prints one line in place of its three, and counts as done.
        EXPECT_EQ(result.out.find("percentage = [50]\nUpToDate"), std::string::npos);
        EXPECT_EQ(lastLine(result.out),
                  summary(static_cast<int>(kept.size() + redone.size()), "out", c.param));
    }
}

namespace {

// Gives an empty string when the attribute cannot be read, which the caller notices because no
// parameter line is found in it.
std::string recordOf(const fs::path& copy) {
    char record[4096];
    const ssize_t length = getxattr(copy.c_str(), "user.tavro.source", record, sizeof record);
    return length > 0 ? std::string(record, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

// The record keeps the options that change a copy, and only those: a copy made with others
// is made again, and a run with none writes the record it always has.
TEST_F(ShardRun, UpdateRedoesTheCopiesMadeWithOtherCopyOptions) {
    makeImages(9);
    struct Case {
        std::vector<std::string> first, second;
        bool redone;
        std::string recorded; // the record's line before the parameter
    };
    // "mtime" stands for a record without a copy= line, where the source time comes directly
    // before the parameter. Pairs with the same options in another order must count as equal, so
    // the record has to list them in a fixed order.
    const Case cases[] = {
        {{}, {}, false, "mtime"},
        {{"--fit"}, {"--fit"}, false, "copy=fit"},
        {{"--fit"}, {}, true, "copy=fit"},
        {{}, {"--fit"}, true, "mtime"},
        {{"--fit"}, {"--fill"}, true, "copy=fit"},
        {{"--fill", "--shrink-only"}, {"--shrink-only", "--fill"}, false, "copy=fill,shrink-only"},
        {{"--fill", "--shrink-only"}, {"--fill"}, true, "copy=fill,shrink-only"},
        {{"--quality", "82"}, {"--quality", "83"}, true, "copy=quality=82"},
        {{"--fit", "--shrink-only", "--quality", "82"},
         {"--quality", "82", "--shrink-only", "--fit"},
         false,
         "copy=fit,shrink-only,quality=82"},
        // 90 is the default quality, and the count of jobs changes no copy.
        {{"--quality", "90"}, {}, false, "mtime"},
        {{"--jobs", "1"}, {"--jobs", "3"}, false, "mtime"},
        {{"--keep-metadata"}, {"--keep-metadata"}, false, "copy=keep-metadata"},
        {{"--keep-metadata"}, {}, true, "copy=keep-metadata"},
        {{}, {"--keep-metadata"}, true, "mtime"},
        {{"--keep-metadata"}, {"--keep-metadata", "--keep-location"}, true, "copy=keep-metadata"},
        {{"--fit", "--quality", "82", "--keep-metadata", "--keep-location"},
         {"--keep-location", "--keep-metadata", "--fit", "--quality", "82"},
         false,
         "copy=fit,quality=82,keep-metadata,keep-location"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first) + " then " + testing::PrintToString(c.second));
        fs::remove_all(tree.root() / "out");
        ASSERT_EQ(resize(c.first, "out", "16,12").exitStatus, 0);
        const std::string record = recordOf(tree.root() / "out/a/img1.png");
        const std::size_t param = record.rfind("\nparam=16,12");
        ASSERT_NE(param, std::string::npos) << record;
        // The parameter must be the very end of the record, with nothing after it, not even a
        // newline.
        ASSERT_EQ(param + std::string("\nparam=16,12").size(), record.size()) << record;
        // Finds the start of the line before the parameter. In "...\ncopy=fit\nparam=16,12" the
        // search stops at the newline before "copy", and the substring below is "copy=fit".
        const std::size_t line = record.rfind('\n', param - 1);
        // Only the beginning is compared, since the value of an mtime line differs from run to
        // run.
        EXPECT_EQ(record.substr(line + 1, param - line - 1).rfind(c.recorded, 0), 0U) << record;
        // The first "copy=" must be on that very line, or absent if the case expects none.
        EXPECT_EQ(record.find("copy="),
                  c.recorded.rfind("copy=", 0) == 0 ? line + 1 : std::string::npos);
        std::vector<std::string> second = c.second;
        second.push_back("--update");
        const ProgramResult result = resize(second, "out", "16,12");
        EXPECT_EQ(result.exitStatus, 0);
        // The options hold for a whole run, so either all 9 copies are made again or all 9 are
        // kept.
        EXPECT_EQ(resizedIn(result.out).size(), c.redone ? 9U : 0U) << result.out;
        EXPECT_EQ(keptIn(result.out).size(), c.redone ? 0U : 9U);
    }
}

TEST_F(ShardRun, ARunClearsOnlyTheLeftoverTemporariesItCouldHaveMade) {
    makeImages(3);
    const std::string token = "0123456789abcdef";
    // The cases below refer to these names by index, so their order is fixed. Entries 3, 4 and 7
    // are near misses that must survive each run: a token too short, a longer ending, and a
    // capital S.
    const std::vector<std::string> planted = {
        ".tavro-" + token + ".tmp",     ".tavro-s1-" + token + ".tmp",
        ".tavro-s12-" + token + ".tmp", ".tavro-s1-0123.tmp",
        ".tavro-s1-" + token + ".tmpx", "a/.tavro-s1-fedcba9876543210.tmp",
        "a/.tavro-" + token + ".tmp",   ".tavro-S1-" + token + ".tmp",
    };
    struct Case {
        std::vector<std::string> options;
        std::set<std::string> removed;
    };
    // A run without --shard removes only names without a shard part, and a sharded one only those
    // with its own number. Shards 1 and 12 are both tried because "s1" is also the beginning of
    // "s12". The names in a/ show that subfolders are cleared too.
    const Case cases[] = {
        {{}, {planted[0], planted[6]}},
        {{"--shard", "1/16"}, {planted[1], planted[5]}},
        {{"--shard", "12/16", "--update"}, {planted[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // Planting everything anew keeps one case's removals from hiding what the next one does.
        fs::remove_all(tree.root() / "out");
        for (const std::string& name : planted) {
            tree.write("out/" + name, "left by a killed run");
        }
        resize(c.options, "out");
        for (const std::string& name : planted) {
            EXPECT_EQ(fs::exists(tree.root() / "out" / name), c.removed.count(name) == 0) << name;
        }
    }
}

// Runs tavro-cluster with 4 shards and the built program first on PATH.
ProgramResult ShardRun::cluster(std::vector<std::string> options, const std::string& save,
                                const std::string& param) const {
    const fs::path program = TAVRO_PROGRAM_PATH;
    ProgramRun run;
    run.program = std::string(TAVRO_SOURCE_DIR) + "/scripts/tavro-cluster";
    run.environment = {"PATH=" + program.parent_path().string() + ":" + std::getenv("PATH")};
    // The options of the test go first, then the results folder, the number of shards and the
    // usual three arguments. The vector is taken by value so that it can be extended here.
    options.insert(options.end(), {"--results", results(save), "4", images, folder(save), param});
    run.arguments = options;
    return run.run();
}

TEST_F(ShardRun, ThroughGnuParallelShardsWriteOneRunsTree) {
    if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
    }
    makeImages(40);
    resize({}, "whole");
    const auto clusterSummary = [&](int count, const std::string& save) {
        return "OK. Resized " + std::to_string(count) + " files in 4 shards of the folder '" +
               images + "' with param '50%' and saved them to the folder '" + folder(save) +
               "'; shard output in " + results(save) + "\n";
    };

    ProgramResult result = cluster({}, "local", "50%");
    EXPECT_EQ(result.out, clusterSummary(40, "local"));
    EXPECT_EQ(result.exitStatus, 0);
    expectSameTree("local", "whole");
    int printed = 0;
    for (int index = 0; index < 4; ++index) {
        const std::string out =
            readFile(fs::path(results("local")) / ("shard" + std::to_string(index)) / "stdout");
        // Adds up what each shard printed. Together with the tree comparison above, a sum of 40
        // shows that no image was resized by two shards.
        printed += static_cast<int>(resizedIn(out).size());
    }
    EXPECT_EQ(printed, 40);

    // Nothing has changed since the first run, so the copies are current; the summary must still
    // report 40, because kept copies count as done.
    result = cluster({"--update"}, "local", "50%");
    EXPECT_EQ(result.out, clusterSummary(40, "local"));

    // Every shard fails on a parameter of no known form: the worst status is theirs.
    result = cluster({}, "bad", "50");
    std::string failed = "Failed: 4 of 4 shards failed; resized 0 files of the folder '" + images +
                         "' into the folder '" + folder("bad") + "'; shard output in " +
                         results("bad") + "\n";
    // The failed shards are expected in the order of their numbers, whichever of the parallel jobs
    // ended first.
    for (int index = 0; index < 4; ++index) {
        failed += "Shard " + std::to_string(index) +
                  " on this machine failed, status 1; its output is in " + results("bad") +
                  "/shard" + std::to_string(index) + "/\n";
    }
    EXPECT_EQ(result.out, failed);
    EXPECT_EQ(result.exitStatus, 1);
}

// Needs no Slurm: the batch script is run directly, once per task, with the array variable set by
// hand.
TEST_F(ShardRun, SlurmArrayTasksWriteOneRunsTree) {
    makeImages(20);
    resize({}, "whole");
    const fs::path program = TAVRO_PROGRAM_PATH;
    for (int task = 0; task < 3; ++task) {
        SCOPED_TRACE(task);
        ProgramRun run;
        run.program = std::string(TAVRO_SOURCE_DIR) + "/scripts/tavro-slurm.sbatch";
        run.environment = {"PATH=" + program.parent_path().string() + ":" + std::getenv("PATH"),
                           "SLURM_ARRAY_TASK_ID=" + std::to_string(task)};
        // The leading 3 is the number of shards, matching the tasks 0 to 2 of the loop. All tasks
        // write to the same save folder, so a later one must leave the copies of the earlier ones
        // alone.
        run.arguments = {"3", images, folder("slurm"), "50%"};
        EXPECT_EQ(run.run().exitStatus, 0);
    }
    expectSameTree("slurm", "whole");
}
