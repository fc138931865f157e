// End-to-end: trees that could make a walk loop, run away or do needless work. Link loops
// are not followed, a link out of the tree is walked like a folder, a link into the save
// tree is passed over, and a file whose header claims a giant picture costs nothing.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// depth nested folders "a" below top with a file at the bottom, made through folder
// handles so that no long path is ever resolved.
void writeAtDepth(const fs::path& top, int depth, const char* name, const std::string& bytes) {
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && folder >= 0; ++level) {
        mkdirat(folder, "a", 0777);
        const int below = openat(folder, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = below;
    }
    ASSERT_GE(folder, 0);
    const int file = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    close(folder);
    ASSERT_GE(file, 0);
    EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
}

ProgramResult runBounded(const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.arguments = arguments;
    run.killAfterMilliseconds = 60000;
    return run.run();
}

} // namespace

TEST(HostileTree, LinksLoopsAndTheSaveTree) {
    TemporaryTree tree;
    const fs::path images = tree.makeFolder("images");
    writeTestImage(images / "a.png", 8, 8);
    writeTestImage(images / "sub" / "b.png", 8, 8);
    writeTestImage(tree.root() / "elsewhere" / "c.png", 8, 8);
    fs::create_directory_symlink("..", images / "sub" / "up");
    fs::create_directory_symlink(".", images / "sub" / "self");
    fs::create_directory_symlink(tree.root() / "elsewhere", images / "outside");
    const fs::path save = tree.makeFolder("save");
    fs::create_directory_symlink(save, images / "tosave");
    const std::string i = images.string();

    const ProgramResult query = runBounded({i + "/"});
    EXPECT_FALSE(query.killed);
    EXPECT_EQ(query.out,
              "SourceFileNames=" + i + "/*.*\n" + "ImageFile: '" + i +
                  "/a.png'  width = 8 height = 8.\n" + "SourceFileNames=" + i + "/outside/*.*\n" +
                  "ImageFile: '" + i + "/outside/c.png'  width = 8 height = 8.\n" +
                  "SourceFileNames=" + i + "/sub/*.*\n" + "ImageFile: '" + i +
                  "/sub/b.png'  width = 8 height = 8.\n" + "SourceFileNames=" + i +
                  "/tosave/*.*\n" + "OK. Got imageSize 3 files in the folder '" + i + "/'.\n");

    const ProgramResult resize = runBounded({i + "/", save.string() + "/", "50%"});
    EXPECT_FALSE(resize.killed);
    EXPECT_EQ(resize.exitStatus, 0);
    EXPECT_NE(resize.out.find("OK. Resized 3 files"), std::string::npos) << resize.out;
    // The link into the save tree is neither walked nor mirrored.
    EXPECT_EQ(resize.out.find("SourceFileNames=" + i + "/tosave/"), std::string::npos);
    EXPECT_EQ(entriesBelow(save),
              (std::set<std::string>{"a.png", "outside/", "outside/c.png", "sub/", "sub/b.png"}));
}

TEST(HostileTree, AGiantHeaderIsListedButNeverDecoded) {
    TemporaryTree tree;
    const fs::path images = tree.makeFolder("images");
    tree.write("images/giant.png", pngClaiming(100000, 100000));
    writeTestImage(images / "small.png", 10, 10);
    const std::string i = images.string();

    const ProgramResult query = runBounded({i + "/"});
    EXPECT_FALSE(query.killed);
    EXPECT_NE(query.out.find("ImageFile: '" + i + "/giant.png'  width = 100000 height = 100000.\n"),
              std::string::npos)
        << query.out;

    const fs::path save = tree.root() / "save";
    const ProgramResult resize = runBounded({i + "/", save.string() + "/", "50%"});
    EXPECT_FALSE(resize.killed);
    EXPECT_EQ(resize.out, "SourceFileNames=" + i + "/*.*\npercentage = [50]\npercentage = [50]\n" +
                              "SourceImageSize: width=10 height=10  " + i + "/small.png\n" +
                              "ResizedImageSize: width=5 height=5  " + save.string() +
                              "/small.png\nOK. Resized 1 files in the folder '" + i +
                              "/' with param '50%' and saved them to the folder '" + save.string() +
                              "/'\n");
    EXPECT_EQ(entriesBelow(save), (std::set<std::string>{"small.png"}));
}

// Below the save folder no link is followed: a copy whose folder is reached through one
// fails like a failed save, and the walk goes on below it. The save folder as typed may
// itself be a link.
TEST(HostileTree, NoLinkBelowTheSaveFolderIsFollowed) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "images" / "top.png", 8, 8);
    writeTestImage(tree.root() / "images" / "sub" / "v.png", 8, 8);
    writeTestImage(tree.root() / "images" / "sub" / "deeper" / "w.png", 8, 8);
    const fs::path victim = tree.write("victim/v.png", "data").parent_path();
    const fs::path save = tree.makeFolder("save");
    fs::create_directory_symlink(victim, save / "sub");
    fs::create_directory_symlink(save, tree.root() / "typed");
    const std::string i = (tree.root() / "images").string();
    const std::string s = (tree.root() / "typed").string();

    const ProgramResult resize = runBounded({i + "/", s + "/", "50%"});
    EXPECT_EQ(resize.exitStatus, 3);
    const std::string throughLink = ": the copy's folder is a link below the save folder: no copy "
                                    "is written through a link\n";
    EXPECT_EQ(resize.err, "TavroImageResizer: " + i + "/sub/deeper/w.png" + throughLink +
                              "TavroImageResizer: " + i + "/sub/v.png" + throughLink +
                              "TavroImageResizer: 2 of 3 images failed\n");
    EXPECT_EQ(resize.out, "SourceFileNames=" + i + "/*.*\n" + "SourceFileNames=" + i +
                              "/sub/*.*\n" + "SourceFileNames=" + i + "/sub/deeper/*.*\n" +
                              "percentage = [50]\n" + "SourceImageSize: width=8 height=8  " + i +
                              "/sub/deeper/w.png\n" + "percentage = [50]\n" +
                              "SourceImageSize: width=8 height=8  " + i + "/sub/v.png\n" +
                              "percentage = [50]\n" + "SourceImageSize: width=8 height=8  " + i +
                              "/top.png\n" + "ResizedImageSize: width=4 height=4  " + s +
                              "/top.png\n" + "OK. Resized 1 files in the folder '" + i +
                              "/' with param '50%' and saved them to the folder '" + s + "/'\n");
    EXPECT_EQ(filesBelow(victim), (std::map<std::string, std::string>{{"v.png", "data"}}));
    EXPECT_EQ(fs::read_symlink(save / "sub"), victim);
    EXPECT_TRUE(fs::is_regular_file(save / "top.png"));
}

// 2,000 nested folders of one-letter names, a path well within the system's limit: both
// modes walk them to the bottom with the same lines as a shallow tree.
TEST(HostileTree, DeepTreesAreWalkedToTheBottom) {
    TemporaryTree tree;
    constexpr int kDepth = 2000;
    writeTestImage(tree.root() / "images" / "top.png", 8, 8);
    writeAtDepth(tree.root() / "images", kDepth, "bottom.png",
                 readFile(tree.root() / "images" / "top.png"));
    std::string levels;
    for (int level = 0; level < kDepth; ++level) {
        levels += "/a";
    }

    ProgramRun query;
    query.workingFolder = tree.root().string();
    query.arguments = {"images/"};
    const ProgramResult listed = query.run();
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(
        listed.out.find("ImageFile: 'images" + levels + "/bottom.png'  width = 8 height = 8.\n"),
        std::string::npos);
    EXPECT_NE(listed.out.find("OK. Got imageSize 2 files in the folder 'images/'.\n"),
              std::string::npos);

    ProgramRun resize = query;
    resize.arguments = {"images/", "save/", "50%"};
    const ProgramResult resized = resize.run();
    EXPECT_EQ(resized.exitStatus, 0);
    EXPECT_NE(
        resized.out.find("ResizedImageSize: width=4 height=4  save" + levels + "/bottom.png\n"),
        std::string::npos);
    EXPECT_NE(resized.out.find("OK. Resized 2 files in the folder 'images/'"), std::string::npos);
}

// A chain of folder links longer than one path may pass, ending in a link back to its
// start: both modes list every folder of the chain once and end.
TEST(HostileTree, AChainOfFolderLinksIsWalkedOnceToItsEnd) {
    TemporaryTree tree;
    constexpr int kLinks = 60;
    const fs::path images = tree.makeFolder("images");
    fs::path previous = images;
    for (int i = 0; i < kLinks; ++i) {
        const fs::path folder = tree.makeFolder(std::string("c").append(std::to_string(i)));
        fs::create_directory_symlink(folder, previous / "a");
        previous = folder;
    }
    fs::create_directory_symlink(tree.root() / "c0", previous / "back");
    writeTestImage(images / "top.png", 8, 8);

    const std::string i = images.string() + "/";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{i}, {i, (tree.root() / "save").string() + "/", "50%"}}) {
        SCOPED_TRACE(arguments.size());
        const ProgramResult result = runBounded(arguments);
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitStatus, 0);
        std::size_t listed = 0;
        for (std::size_t at = result.out.find("SourceFileNames="); at != std::string::npos;
             at = result.out.find("SourceFileNames=", at + 1)) {
            ++listed;
        }
        EXPECT_EQ(listed, kLinks + 1u);
        EXPECT_EQ(result.out.find("/back/"), std::string::npos);
    }
}
