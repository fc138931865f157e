#include "GdiplusFlat.h"
#include "ImagingFixtures.h"
#include "MemoryBudget.h"
#include "TemporaryTree.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::MemoryBudget;
using Gdiplus::Status;

constexpr int kSide = 1024;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The inflated picture of a kSide x kSide RGBA PNG.
constexpr std::size_t kPictureBytes = std::size_t{kSide} * kSide * 4;

// A kSide x kSide RGBA picture that compresses well but not to nothing.
void writePicture(const fs::path& path, const std::string& format) {
    std::vector<unsigned char> pixels(kPictureBytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>((i / 4) % kSide * 255 / kSide + i % 4 * 40);
    }
    writeImage(imageFromPixels(kSide, kSide, 4, pixels).get(), path, format);
}

// The process's budget replaced by a small one for the test's life, as a small machine or
// control group would give it.
class SmallBudget {
public:
    SmallBudget(std::size_t total, std::size_t memory) : budget(total, memory) {
        MemoryBudget::useForProcess(&budget);
    }
    ~SmallBudget() { MemoryBudget::useForProcess(nullptr); }
    SmallBudget(const SmallBudget&) = delete;
    SmallBudget& operator=(const SmallBudget&) = delete;

    MemoryBudget budget;
};

struct Copy {
    Status status;
    std::string reason;
    std::size_t heldAfterSave; // of the budget in use, while the copy's bitmap lives
};

// Loads, draws at side x side and saves in the format the destination's ending names, as
// a resize does.
Copy copyOf(const fs::path& source, const fs::path& destination, int side = 64) {
    Gdiplus::GdipTakeFailureReason();
    const auto image = load(source, true);
    EXPECT_EQ(image->GetLastStatus(), Status::Ok);
    Gdiplus::Graphics screen(HWND{nullptr});
    Gdiplus::Bitmap scaled(side, side, &screen);
    {
        Gdiplus::Graphics surface(&scaled);
        surface.DrawImage(image.get(), 0, 0, side, side);
    }
    const CLSID encoder = encoderFor(destination.extension() == ".jpg" ? L"JPEG" : L"PNG");
    const Status status = scaled.Save(wide(destination).c_str(), &encoder, nullptr);
    return {status, Gdiplus::GdipTakeFailureReason(), MemoryBudget::process().used()};
}

} // namespace

// A PNG the engine's own decoder would inflate whole goes to libvips' streaming loader
// when the whole picture does not fit the budget, and the copy is the same file.
TEST(WholePicture, APngBeyondTheBudgetStreamsToTheSameCopy) {
    TemporaryTree tree;
    const fs::path source = tree.root() / "large.png";
    writePicture(source, ".png");
    const Copy whole = copyOf(source, tree.root() / "whole.png");
    ASSERT_EQ(whole.status, Status::Ok);
    {
        const SmallBudget small(kMiB, 8 * kMiB);
        const Copy streamed = copyOf(source, tree.root() / "streamed.png");
        ASSERT_EQ(streamed.status, Status::Ok);
        EXPECT_LT(streamed.heldAfterSave, kPictureBytes);
    }
    EXPECT_EQ(readFile(tree.root() / "streamed.png"), readFile(tree.root() / "whole.png"));
}

// Pictures with no streaming way (an interlaced PNG; a progressive JPEG, through the
// pipeline and through the JPEG copy): beyond the budget they wait and run alone, and
// beyond the memory the run may use at all they fail as too large, with nothing written.
TEST(WholePicture, BeyondTheRunsMemoryAPictureWithoutAStreamingWayIsTooLarge) {
    TemporaryTree tree;
    struct WholeCase {
        const char* source;
        const char* format;
        const char* copy; // the JPEG copy at full size skips the pipeline
        std::size_t memoryMiB;
        const char* reason;
    };
    const WholeCase cases[] = {
        {"interlaced.png", ".png[interlace=1]", "copy.png", 3,
         "too large: 1024x1024 needs 4 MiB, the run may use 3 MiB"},
        {"progressive.jpg", ".jpg[interlace=1]", "copy.png", 2,
         "too large: 1024x1024 needs 3 MiB, the run may use 2 MiB"},
        {"progressive.jpg", ".jpg[interlace=1]", "copy.jpg", 2,
         "too large: 1024x1024 needs 3 MiB, the run may use 2 MiB"},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.copy);
        const fs::path source = tree.root() / c.source;
        writePicture(source, c.format);
        const bool jpegCopy = std::string(c.copy).ends_with(".jpg");
        const int side = jpegCopy ? kSide : 64;
        const fs::path copy = tree.root() / c.copy;
        fs::remove(copy);
        {
            const SmallBudget small(kMiB, 8 * kMiB);
            EXPECT_EQ(copyOf(source, copy, side).status, Status::Ok);
        }
        fs::remove(copy);
        const SmallBudget small(kMiB, c.memoryMiB * kMiB);
        const Copy refused = copyOf(source, copy, side);
        EXPECT_EQ(refused.status, Status::OutOfMemory);
        EXPECT_EQ(refused.reason, c.reason);
        EXPECT_EQ(refused.heldAfterSave, 0u);
        EXPECT_FALSE(fs::exists(copy));
    }
}
