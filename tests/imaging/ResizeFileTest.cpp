/*
 * Runs ImageResizer on files in a temporary tree and checks what it prints, what it returns or
 * throws, and the format and size of the copy it leaves. The fixture's run turns one resizeFile
 * call into a single string, which the parameter table gives in full for each row. Null names are
 * tried on the two resizeBy methods directly, since run takes paths and could not pass a null on.
 */
#include "ConsoleCapture.h"
#include "Exception.h"
#include "ImageResizer.h"
#include "TemporaryTree.h"
#include "TestImages.h"
#include "TextCodec.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using Korin::Exception;
using Korin::ImageResizer;

namespace {

// GoogleTest builds a new fixture for each test, so tests do not see each other's files. The cases
// looped over inside one test share the tree and the resizer, and therefore need distinct
// destination names.
class ResizeFile : public ::testing::Test {
protected:
    std::wstring wide(const std::filesystem::path& path) const {
        return TextCodec::decodeUtf8(path.string());
    }

    // Runs resizeFile and gives its printed lines with the two paths replaced by SRC and
    // DST, and "throw: message" appended when it threw.
    std::string run(const std::filesystem::path& source, const std::filesystem::path& destination,
                    const wchar_t* parameter, bool* result = nullptr) {
        // Has to be in place before the call, so that lines printed ahead of a throw are still
        // collected.
        ConsoleCapture capture;
        std::string thrown;
        bool written = false;
        try {
            written =
                resizer.resizeFile(wide(source).c_str(), wide(destination).c_str(), parameter);
        } catch (Exception& e) {
            thrown = std::string("throw: ") + e.getMessage();
        }
        if (result != nullptr) {
            *result = written;
        }
        // The message goes last, behind the lines printed before the throw: 0% gives "percentage =
        // [0]" and then "throw: ".
        std::string out = capture.take() + thrown;
        // The tree's paths differ from the fixed text in the tables, so both are swapped for marks
        // before comparing. This also reaches a path inside an exception's message, as in "Invalid
        // fileName: DST".
        replaceAll(out, source.string(), "SRC");
        replaceAll(out, destination.string(), "DST");
        return out;
    }

    static void replaceAll(std::string& text, const std::string& from, const std::string& to) {
        // The search resumes behind the inserted text, so a replacement that contains the searched
        // text is not replaced again. from must not be empty: it would match at every position and
        // the loop would not end.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }

    TemporaryTree tree;
    ImageResizer resizer;
};

struct ParameterCase {
    const wchar_t* parameter;
    std::string output; // lines printed, SRC and DST for the paths
    int width;          // of the written copy; 0 when nothing is written
    int height;
};

// Must stay above the table: these objects are initialised in the order they are defined, and the
// rows are built from this string.
const std::string kSource = "SourceImageSize: width=800 height=600  SRC\n";

// Failures take several forms: 640 and 0% throw, 50%x and ",480" end with no line at all, and
// "*,*" stops after the source's size without a throw. A free side follows the 800x600 source:
// "640,*" gives 600 * 640 / 800 = 480. The split is at the first comma, so "64,48,2" prints a
// height of 48,2 and yields 48.
const ParameterCase kParameterCases[] = {
    {L"50%", "percentage = [50]\n" + kSource + "ResizedImageSize: width=400 height=300  DST\n", 400,
     300},
    {L"640,*",
     "width = [640] height = [*]\n" + kSource + "ResizedImageSize: width=640 height=480  DST\n",
     640, 480},
    {L"*,480",
     "width = [*] height = [480]\n" + kSource + "ResizedImageSize: width=640 height=480  DST\n",
     640, 480},
    {L"640,100",
     "width = [640] height = [100]\n" + kSource + "ResizedImageSize: width=640 height=100  DST\n",
     640, 100},
    {L"64,48,2",
     "width = [64] height = [48,2]\n" + kSource + "ResizedImageSize: width=64 height=48  DST\n", 64,
     48},
    {L" 50%", "percentage = [ 50]\n" + kSource + "ResizedImageSize: width=400 height=300  DST\n",
     400, 300},
    {L"+50%", "percentage = [+50]\n" + kSource + "ResizedImageSize: width=400 height=300  DST\n",
     400, 300},
    {L"1%", "percentage = [1]\n" + kSource + "ResizedImageSize: width=8 height=6  DST\n", 8, 6},
    {L"640", "throw: Exception: Invalid resizing resizeParameter: 640", 0, 0},
    {L"", "throw: Exception: Invalid resizing resizeParameter: ", 0, 0},
    {L"50%x", "", 0, 0},
    {L"%", "", 0, 0},
    {L"%50", "percentage = []\nthrow: Exception: Percentage is invalid. It's 1<percentage <=1000. ",
     0, 0},
    {L"0%", "percentage = [0]\nthrow: Exception: Percentage is invalid. It's 1<percentage <=1000. ",
     0, 0},
    {L"1001%",
     "percentage = [1001]\nthrow: Exception: Percentage is invalid. It's 1<percentage <=1000. ", 0,
     0},
    {L"-5%",
     "percentage = [-5]\nthrow: Exception: Percentage is invalid. It's 1<percentage <=1000. ", 0,
     0},
    {L"99999999999%",
     "percentage = [99999999999]\nthrow: Exception: Percentage is invalid. It's 1<percentage "
     "<=1000. ",
     0, 0},
    {L"*,*", "width = [*] height = [*]\n" + kSource, 0, 0},
    {L",480", "", 0, 0},
    {L"640,", "", 0, 0},
    {L"0,*", "width = [0] height = [*]\n" + kSource, 0, 0},
};

} // namespace

TEST_F(ResizeFile, ParameterFormsAndTheirLines) {
    const auto source = tree.root() / "source.png";
    writeTestImage(source, 800, 600);
    int index = 0;
    for (const ParameterCase& c : kParameterCases) {
        SCOPED_TRACE(TextCodec::encodeUtf8(c.parameter));
        const auto destination = tree.root() / ("copy" + std::to_string(index++) + ".jpg");
        bool written = false;
        EXPECT_EQ(run(source, destination, c.parameter, &written), c.output);
        EXPECT_EQ(written, c.width != 0);
        const ImageInfo info = readImageInfo(destination);
        if (c.width == 0) {
            EXPECT_FALSE(std::filesystem::exists(destination));
        } else {
            EXPECT_EQ(info.format, "JPEG");
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
        }
    }
}

namespace {

struct SizeCase {
    int sourceWidth, sourceHeight;
    const wchar_t* parameter;
    int width, height; // 0: not written
};

// A computed side loses its fraction: 333 * 100 / 1000 = 33.3 gives 33. A side below one pixel
// means no copy, as with 1% of 50 = 0.5, or "1,*" on 1000x1, where the height would be 0.001. Two
// given sides are taken as they are, whatever the source's proportions.
const SizeCase kSizeCases[] = {
    {50, 50, L"1%", 0, 0},
    {50, 50, L"100%", 50, 50},
    {30, 20, L"1000%", 300, 200},
    {1000, 500, L"300,*", 300, 150},
    {333, 1000, L"*,100", 33, 100},
    {1000, 1, L"1,*", 0, 0},
    {1000, 500, L"100,400", 100, 400},
    {7, 5, L"1,1", 1, 1},
};

} // namespace

TEST_F(ResizeFile, SizeArithmeticOnRealImages) {
    int index = 0;
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(TextCodec::encodeUtf8(c.parameter));
        const auto source = tree.root() / ("in" + std::to_string(index) + ".png");
        const auto destination = tree.root() / ("out" + std::to_string(index++) + ".png");
        writeTestImage(source, c.sourceWidth, c.sourceHeight);
        bool written = false;
        const std::string out = run(source, destination, c.parameter, &written);
        EXPECT_EQ(written, c.width != 0);
        EXPECT_EQ(out.find("ResizedImageSize") != std::string::npos, c.width != 0) << out;
        if (c.width != 0) {
            const ImageInfo info = readImageInfo(destination);
            EXPECT_EQ(info.format, "PNG");
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
        } else {
            EXPECT_FALSE(std::filesystem::exists(destination));
        }
    }
}

TEST_F(ResizeFile, EncoderFollowsTheDestinationsEnding) {
    const auto source = tree.root() / "source.png";
    writeTestImage(source, 40, 30);
    // Each ending is paired with the format read back from the copy. Mixed case and the longer
    // spellings jpeg and tiff must select the same encoders as the plain endings.
    const char* endings[][2] = {
        {"JPG", "JPEG"}, {"jpeg", "JPEG"}, {"Tif", "TIFF"},  {"tiff", "TIFF"}, {"bmp", "BMP"},
        {"GIF", "GIF"},  {"png", "PNG"},   {"WEBP", "WEBP"}, {"avif", "AVIF"}, {"Jxl", "JXL"}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending[0]);
        const auto destination = tree.root() / (std::string("copy.") + ending[0]);
        bool written = false;
        run(source, destination, L"50%", &written);
        EXPECT_TRUE(written);
        const ImageInfo info = readImageInfo(destination);
        EXPECT_EQ(info.format, ending[1]);
        EXPECT_EQ(info.width, 20);
        EXPECT_EQ(info.height, 15);
    }
}

// A failed load or save comes back without a throw, and the last line printed shows how far the
// run got; of these cases only the unsupported ending throws.
TEST_F(ResizeFile, FailuresPrintNoResizedLine) {
    const auto source = tree.root() / "source.jpg";
    writeTestImage(source, 40, 30);
    // The destination's folder does not exist, so the save fails.
    EXPECT_EQ(run(source, tree.root() / "missing" / "copy.jpg", L"50%"),
              "percentage = [50]\nSourceImageSize: width=40 height=30  SRC\n");
    // A source that is not an image prints only the parameter line.
    const auto text = tree.write("text.jpg", "not an image");
    EXPECT_EQ(run(text, tree.root() / "copy.jpg", L"50%"), "percentage = [50]\n");
    // The destination's ending is checked before anything is loaded.
    EXPECT_EQ(run(source, tree.root() / "copy.ico", L"50%"),
              "percentage = [50]\nthrow: Exception: Invalid fileName: DST. It must end with "
              "'.bmp', '.png', '.gif', '.jpg', or '.tif'");
}

TEST_F(ResizeFile, NullNamesThrow) {
    // The source is null in the first call and the destination in the second, with one message for
    // both. The test creates no x.jpg, so the second call also expects the null name to be
    // reported ahead of a source that cannot be loaded.
    const std::function<void()> calls[] = {
        [&] { resizer.resizeByPercentage(nullptr, L"x.jpg", 50); },
        [&] { resizer.resizeBySize(L"x.jpg", nullptr, 1, 1); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no throw";
        } catch (Exception& e) {
            EXPECT_STREQ(e.getMessage(), "Exception: FileName is NULL.");
        }
    }
}
