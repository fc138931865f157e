// End-to-end: every reason an image gets no copy (or, in the size query, no size line) is
// named on standard error as "TavroImageResizer: <file>: <reason>", in walk order, then the
// count of failed images; standard output carries only its usual lines, and the status
// tells a partial failure (3) from a run that could do nothing (1). In each text "{i}"
// stands for the image folder and "{s}" for the save folder.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <string>
#include <vector>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace {

// One case's paths, handed to its setUp and to expand. It borrows the tree, so the tree must be
// declared first and outlive it.
struct Folders {
    const TemporaryTree& tree;
    // Held without a trailing slash, so the texts write "{i}/" where the program is given or
    // prints one.
    fs::path images;
    // The test creates the image folder but not this one. A setUp that needs something in the way
    // must make it itself.
    fs::path save;
};

// One run and everything it must print. The entries are filled by position, so a new field belongs
// at the end with a default, or the existing entries shift.
struct ReasonCase {
    const char* name;
    // Runs once the image folder exists and before the program starts.
    std::function<void(const Folders&)> setUp;
    // May hold "{i}" and "{s}", as out and err may. The real paths are known only when the test
    // makes the case's tree.
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
    // Run through /bin/sh after this command (a resource limit); empty: directly.
    std::string shellFirst = {};
    // The case depends on a separate worker process, so it is skipped where a single core is
    // usable.
    bool needsWorkers = false;
    // With Full, the expected standard output is empty and the status is 1, even though an image
    // also failed, which alone would give 3.
    ProgramRun::Output output = ProgramRun::Output::Pipe;
};

// Replaces both marks wherever they occur, so "{i}/../" becomes the image folder's path followed
// by "/../".
std::string expand(std::string text, const Folders& folders) {
    for (const auto& [mark, path] : {std::pair{std::string("{i}"), folders.images.string()},
                                     std::pair{std::string("{s}"), folders.save.string()}}) {
        // The search resumes behind the inserted path. Starting again at the same place would
        // never end if the path itself contained the mark.
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + path.size())) {
            text.replace(at, mark.size(), path);
        }
    }
    return text;
}

// Counts the cores this process may run on, not those installed, because a started program
// inherits that mask. If the call fails the answer is false, and the case is skipped rather than
// failed.
bool severalCoresUsable() {
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

// A JPEG of the given size; its bytes are made once per test run.
const std::string& jpegOf(int width, int height, const TemporaryTree& tree) {
    // Kept across cases although each has its own tree, so the tree passed in matters only to the
    // call that first makes a size. A std::map leaves its elements in place when others are added,
    // so returned references stay valid.
    static std::map<std::pair<int, int>, std::string> made;
    std::string& bytes = made[{width, height}];
    if (bytes.empty()) {
        // Made beside the image folder and removed again, so the program's walk never meets it.
        const fs::path path = tree.root() / "made.jpg";
        writeTestImage(path, width, height);
        bytes = readFile(path);
        fs::remove(path);
    }
    return bytes;
}

// Streamed by libvips, so a large one costs the test little memory.
void writeBlackJpeg(const fs::path& path, int side) {
    VipsImage* black = nullptr;
    // ASSERT leaves only this function, and the caller's setUp goes on. The save below uses EXPECT
    // so that the image is released even when saving fails.
    ASSERT_EQ(vips_black(&black, side, side, "bands", 3, nullptr), 0);
    EXPECT_EQ(vips_jpegsave(black, path.c_str(), nullptr), 0);
    g_object_unref(black);
}

// The image that succeeds beside a failing one. Sides are cut down to whole pixels: 8 at 50% gives
// 4, at 99% it gives 7 (from 7.92), and at 1% it gives 0, which is the failure of the case with a
// side of 0.
void writeGood(const Folders& f) {
    writeTestImage(f.images / "good.png", 8, 8);
}

// Begins with the image's own parameter line, since that line is printed per image and not once
// per run.
const char* const kGoodLines = "percentage = [50]\n"
                               "SourceImageSize: width=8 height=8  {i}/good.png\n"
                               "ResizedImageSize: width=4 height=4  {s}/good.png\n";
// The noun follows the total, not the failures: "1 of 2 images", but "1 of 1 image".
const char* const kOneOfTwo = "TavroImageResizer: 1 of 2 images failed\n";
// Fixed to 50%. Cases with another ratio or save folder spell this line out.
const char* const kResized1 = "OK. Resized 1 files in the folder '{i}/' with param '50%' and "
                              "saved them to the folder '{s}/'\n";
const char* const kNoneResized = "Failed to resize {i}/ to {s}/\n";

// Adds the line of the top folder only. Cases with a subfolder write that folder's line
// themselves, where the walk reaches it.
std::string resizeLines(const std::string& lines) {
    return "SourceFileNames={i}/*.*\n" + lines;
}

// The expected lines follow listing order, and a failed image may still print its parameter line.
// So fake.png, listed before good.png, gives half and then kGoodLines, while photo.jpg, listed
// after it, gives kGoodLines and then half. Renaming an image can therefore change the expected
// text.
std::vector<ReasonCase> cases() {
    const std::vector<std::string> resize = {"{i}/", "{s}/", "50%"};
    // A std::string, so that adding a const char* constant to it joins text. Two such constants
    // cannot be added to each other, hence the std::string(...) around some of them.
    const std::string half = "percentage = [50]\n";
    return {
        {"not an image",
         [](const Folders& f) {
             f.tree.write("images/fake.png", "text named like an image");
             writeGood(f);
         },
         resize, resizeLines(half + kGoodLines + kResized1),
         "TavroImageResizer: {i}/fake.png: not an image: its content is no JPEG, PNG, GIF, TIFF "
         "or BMP\n" +
             std::string(kOneOfTwo),
         3},
        {"an empty file, every image failed",
         [](const Folders& f) { f.tree.write("images/empty.jpg", ""); }, resize,
         resizeLines(half + kNoneResized),
         "TavroImageResizer: {i}/empty.jpg: not an image: the file is empty\n"
         "TavroImageResizer: 1 of 1 image failed\n",
         3},
        {"a form it does not read",
         [](const Folders& f) {
             // The explicit length keeps the zero bytes: without it the text would end after
             // "RIFF\x1a". The .jpg ending shows that the content decides what the image is
             // called.
             f.tree.write("images/photo.jpg", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16));
             writeGood(f);
         },
         resize, resizeLines(kGoodLines + half + kResized1),
         "TavroImageResizer: {i}/photo.jpg: a WebP image, a form this program does not read (it "
         "reads JPEG, PNG, GIF, TIFF and BMP)\n" +
             std::string(kOneOfTwo),
         3},
        {"damaged",
         [](const Folders& f) {
             const std::string& jpeg = jpegOf(640, 480, f.tree);
             // The first half still holds the header, so the source's size is printed before
             // decoding fails.
             f.tree.write("images/cut.jpg", jpeg.substr(0, jpeg.size() / 2));
             writeGood(f);
         },
         resize,
         resizeLines(half + "SourceImageSize: width=640 height=480  {i}/cut.jpg\n" + kGoodLines +
                     kResized1),
         "TavroImageResizer: {i}/cut.jpg: damaged: Premature end of input file\n" +
             std::string(kOneOfTwo),
         3},
        {"too large a source",
         [](const Folders& f) {
             // 50000 x 50000 pixels of 4 bytes are 10000000000 bytes, far over the bound. The
             // reason gives the source's size, not the copy's.
             f.tree.write("images/huge.png", pngClaiming(50000, 50000));
             writeGood(f);
         },
         resize, resizeLines(kGoodLines + half + kResized1),
         "TavroImageResizer: {i}/huge.png: too large: 50000 x 50000 pixels, beyond the bound of "
         "2147483647 bytes of 32-bit pixels and 10000000 pixels a side\n" +
             std::string(kOneOfTwo),
         3},
        {"a copy with a side of 0",
         writeGood,
         {"{i}/", "{s}/", "1%"},
         resizeLines("percentage = [1]\nSourceImageSize: width=8 height=8  {i}/good.png\n"
                     "Failed to resize {i}/ to {s}/\n"),
         "TavroImageResizer: {i}/good.png: the copy would be 0 x 0 pixels: a side must be at "
         "least 1 pixel\nTavroImageResizer: 1 of 1 image failed\n",
         3},
        {"cannot be written",
         [](const Folders& f) {
             // Its 750 x 750 copy outgrows the file size limit of a few kilobytes, while the 4 x 4
             // copy of good.png fits. The limit is set in the shell, so it does not touch the
             // files written here.
             f.tree.write("images/big.jpg", jpegOf(1500, 1500, f.tree));
             writeGood(f);
         },
         resize,
         resizeLines(half + "SourceImageSize: width=1500 height=1500  {i}/big.jpg\n" + kGoodLines +
                     kResized1),
         "TavroImageResizer: {i}/big.jpg: cannot be written: File too large\n" +
             std::string(kOneOfTwo),
         3, "ulimit -f 8; trap - XFSZ"},
        {"the copy's name taken",
         [](const Folders& f) {
             writeGood(f);
             f.tree.makeFolder("save/good.png");
         },
         resize,
         resizeLines("percentage = [50]\nSourceImageSize: width=8 height=8  {i}/good.png\n" +
                     std::string(kNoneResized)),
         "TavroImageResizer: {i}/good.png: the copy's name is taken: a folder of that name is in "
         "the way\nTavroImageResizer: 1 of 1 image failed\n",
         3},
        {"the copy's folder name taken",
         [](const Folders& f) {
             writeTestImage(f.images / "sub" / "a.png", 8, 8);
             writeGood(f);
             // A plain file where the folder for sub/a.png has to go. The copy of good.png needs
             // no subfolder and is still made.
             f.tree.write("save/sub", "a file");
         },
         resize,
         "SourceFileNames={i}/*.*\n" + std::string(kGoodLines) +
             "SourceFileNames={i}/sub/*.*\npercentage = [50]\n"
             "SourceImageSize: width=8 height=8  {i}/sub/a.png\n" +
             kResized1,
         "TavroImageResizer: {i}/sub/a.png: the copy's folder name is taken: {s}/sub is not a "
         "folder\n" +
             std::string(kOneOfTwo),
         3},
        {"the copy would land in the image tree",
         [](const Folders& f) {
             // With the parent as save folder, images/images/ mirrors onto images/ itself.
             writeTestImage(f.images / "images" / "x.png", 8, 8);
             // Its copy lands beside the image folder, which is allowed, so the refusal is per
             // image and not for the whole run.
             writeGood(f);
         },
         {"{i}/", "{i}/../", "50%"},
         "SourceFileNames={i}/*.*\npercentage = [50]\n"
         "SourceImageSize: width=8 height=8  {i}/good.png\n"
         "ResizedImageSize: width=4 height=4  {i}/../good.png\n"
         "SourceFileNames={i}/images/*.*\npercentage = [50]\n"
         "SourceImageSize: width=8 height=8  {i}/images/x.png\n"
         "OK. Resized 1 files in the folder '{i}/' with param '50%' and saved them to the folder "
         "'{i}/../'\n",
         "TavroImageResizer: {i}/images/x.png: the copy would land in the image tree: the save "
         "folder leads into the image folder, whose files are never written\n" +
             std::string(kOneOfTwo),
         3},
        {"a link below the save folder",
         [](const Folders& f) {
             writeTestImage(f.images / "sub" / "a.png", 8, 8);
             writeGood(f);
             // The link needs an existing parent, and the save folder is not there yet.
             fs::create_directories(f.save);
             // The link leads to a real folder, so writing through it would work. The case expects
             // a refusal, not a system error.
             fs::create_directory_symlink(f.tree.makeFolder("elsewhere"), f.save / "sub");
         },
         resize,
         "SourceFileNames={i}/*.*\n" + std::string(kGoodLines) +
             "SourceFileNames={i}/sub/*.*\npercentage = [50]\n"
             "SourceImageSize: width=8 height=8  {i}/sub/a.png\n" +
             kResized1,
         "TavroImageResizer: {i}/sub/a.png: the copy's folder is a link below the save folder: "
         "no copy is written through a link\n" +
             std::string(kOneOfTwo),
         3},
        {"the worker ended",
         [](const Folders& f) {
             // Some seconds of processor time: the limit ends its worker.
             writeBlackJpeg(f.images / "big.jpg", 12000);
             // Processor time is counted per process, so this image is still copied after the
             // other's worker is ended. Nothing about big.jpg reaches standard output, not even
             // its parameter line.
             writeGood(f);
         },
         {"{i}/", "{s}/", "99%"},
         "SourceFileNames={i}/*.*\npercentage = [99]\n"
         "SourceImageSize: width=8 height=8  {i}/good.png\n"
         "ResizedImageSize: width=7 height=7  {s}/good.png\n"
         "OK. Resized 1 files in the folder '{i}/' with param '99%' and saved them to the "
         "folder '{s}/'\n",
         "TavroImageResizer: {i}/big.jpg: the worker process ended while working on it\n" +
             std::string(kOneOfTwo),
         3,
         "ulimit -t 1",
         true},
        {"a shard with a failed image",
         [](const Folders& f) {
             // Shard 0 of 1 owns all images, so the expected text matches an unsharded run.
             f.tree.write("images/fake.png", "text");
             writeGood(f);
         },
         {"--shard", "0/1", "{i}/", "{s}/", "50%"},
         resizeLines(half + kGoodLines + kResized1),
         "TavroImageResizer: {i}/fake.png: not an image: its content is no JPEG, PNG, GIF, TIFF "
         "or BMP\n" +
             std::string(kOneOfTwo),
         3},
        {"a failed image with standard output full",
         [](const Folders& f) { f.tree.write("images/fake.png", "text"); }, resize, "",
         "TavroImageResizer: {i}/fake.png: not an image: its content is no JPEG, PNG, GIF, TIFF "
         "or BMP\nTavroImageResizer: 1 of 1 image failed\n"
         "TavroImageResizer: cannot write to standard output: No space left on device\n",
         1, "", false, ProgramRun::Output::Full},
        {"a parameter of no known form",
         writeGood,
         {"{i}/", "{s}/", "50%x"},
         resizeLines(kNoneResized),
         "TavroImageResizer: the resize parameter '50%x' has no known form: it is \"ratio%\", "
         "\"width,*\", \"*,height\" or \"width,height\"\n",
         1},
        {"a ratio out of range",
         [](const Folders& f) {
             writeGood(f);
             // A second image shows what is repeated: the parameter line comes once per image, the
             // complaint about the ratio once per run, with no count of failed images.
             writeTestImage(f.images / "other.png", 8, 8);
         },
         {"{i}/", "{s}/", "1001%"},
         resizeLines("percentage = [1001]\npercentage = [1001]\n" + std::string(kNoneResized)),
         "TavroImageResizer: the percentage of the resize parameter '1001%' is out of range: it "
         "must be 1 to 1000\n",
         1},
        {"no image at all", [](const Folders& f) { f.tree.write("images/notes.txt", "x"); }, resize,
         resizeLines(kNoneResized), "", 1},
        {"the size query",
         [](const Folders& f) {
             f.tree.write("images/a.png", "text");
             // The size query reports this size as a success, though the same image is too large
             // to resize.
             f.tree.write("images/b.png", pngClaiming(50000, 50000));
             // The bare signature is enough to be recognised as a GIF, so the reason is "damaged"
             // and not "not an image". The status stays 0 although two of four images failed.
             f.tree.write("images/c.gif", "GIF89a");
             writeGood(f);
         },
         {"{i}/"},
         "SourceFileNames={i}/*.*\n"
         "ImageFile: '{i}/b.png'  width = 50000 height = 50000.\n"
         "ImageFile: '{i}/good.png'  width = 8 height = 8.\n"
         "OK. Got imageSize 2 files in the folder '{i}/'.\n",
         "TavroImageResizer: {i}/a.png: not an image: its content is no JPEG, PNG, GIF, TIFF or "
         "BMP\n"
         "TavroImageResizer: {i}/c.gif: damaged: Unexpected end of GIF source data\n"
         "TavroImageResizer: 2 of 4 images failed\n",
         0},
    };
}

} // namespace

TEST(FailureReason, EachFailedImageIsNamedWithItsReason) {
    for (const ReasonCase& c : cases()) {
        SCOPED_TRACE(c.name);
        if (c.needsWorkers && !severalCoresUsable()) {
            std::printf("skipped '%s': one usable core runs no worker process\n", c.name);
            continue;
        }
        // A new tree per case, so no image or copy from one case can change the listing or count
        // of the next.
        TemporaryTree tree;
        const Folders folders{tree, tree.root() / "images", tree.root() / "save"};
        fs::create_directories(folders.images);
        c.setUp(folders);
        ProgramRun run;
        run.output = c.output;
        for (const std::string& argument : c.arguments) {
            run.arguments.push_back(expand(argument, folders));
        }
        if (!c.shellFirst.empty()) {
            // With sh -c, the first word after the script becomes $0 and the rest "$@", so the
            // program and its arguments arrive unchanged. exec replaces the shell, so the limit
            // and the exit status are the program's own. The program's path must be inserted here,
            // before the next statement overwrites it.
            run.arguments.insert(run.arguments.begin(),
                                 {"-c", c.shellFirst + "; exec \"$0\" \"$@\"", run.program});
            run.program = "/bin/sh";
        }
        const ProgramResult result = run.run();
        // Whole texts are compared, so an extra, missing or reordered line fails the case. EXPECT
        // lets the other two checks and the later cases still run.
        EXPECT_EQ(result.out, expand(c.out, folders));
        EXPECT_EQ(result.err, expand(c.err, folders));
        EXPECT_EQ(result.exitStatus, c.status);
    }
}
