#include "GdiplusFlat.h"
#include "ImagingFixtures.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace imaging_test;
using Gdiplus::Status;

std::string bigEndian32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    return bytes;
}

// A chunk header declaring length, followed by what the file still holds.
std::string lyingChunk(const char* type, std::uint32_t length, std::size_t held) {
    return bigEndian32(length) + type + std::string(held, 'x');
}

// A JPEG segment of marker declaring length, followed by what the file still holds.
std::string lyingSegment(unsigned char marker, unsigned length, std::size_t held) {
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           std::string(held, 'x');
}

struct LengthCase {
    const char* name;
    std::string bytes;
    const char* reason; // empty: opens in both modes
};

} // namespace

// A chunk or segment that declares more bytes than the file holds is damage in the size
// query's open and in the resize's, found before libvips allocates for it (the first case
// made libvips' PNG loader take 1.8 GB).
TEST(DeclaredLengths, ALengthBeyondTheFileIsDamageInBothOpens) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "good.png", 16, 16);
    writeTestImage(tree.root() / "good.jpg", 16, 16);
    const std::string png = readFile(tree.root() / "good.png");
    const std::string jpeg = readFile(tree.root() / "good.jpg");
    // Just after the IHDR chunk, and just after the start-of-image marker.
    const std::string pngHead = png.substr(0, 33);
    const std::string iend = png.substr(png.size() - 12);
    const std::string pngBody = png.substr(33, png.size() - 33 - 12);
    const std::string soi = jpeg.substr(0, 2);
    const LengthCase cases[] = {
        {"pcal-before-pixels.png", pngHead + lyingChunk("pCAL", 0x6F726965, 200),
         "damaged: its pCAL chunk declares 1869769061 bytes where the file holds 200 more"},
        {"pcal-after-pixels.png", pngHead + pngBody + lyingChunk("pCAL", 0x6F726965, 200),
         "damaged: its pCAL chunk declares 1869769061 bytes where the file holds 200 more"},
        {"over-png-limit.png", pngHead + lyingChunk("tEXt", 0x80000000, 4),
         "damaged: its tEXt chunk declares 2147483648 bytes where the file holds 4 more"},
        {"unnamed-chunk.png", pngHead + lyingChunk("\x01\x02\x03\x04", 1000, 4),
         "damaged: its chunk declares 1000 bytes where the file holds 4 more"},
        {"idat-cut-short.png", png.substr(0, png.size() - 20), "damaged: its IDAT chunk declares"},
        {"app1-cut-short.jpg", soi + lyingSegment(0xE1, 0xFFF0, 100) + jpeg.substr(2, 40),
         "damaged: its APP1 segment declares 65520 bytes where the file holds 142 more"},
        {"dqt-cut-short.jpg", soi + lyingSegment(0xDB, 300, 10),
         "damaged: its DQT segment declares 300 bytes where the file holds 12 more"},
        {"png-with-bytes-after-iend.png", png + "trailing", ""},
        {"png-without-iend-crc.png", png.substr(0, png.size() - 4), ""},
        {"jpeg-cut-in-scan.jpg", jpeg.substr(0, jpeg.size() - 10), ""},
        // libjpeg skips 0xFF 0x00 and what follows up to the next marker as stray bytes.
        {"stray-bytes-like-a-segment.jpg",
         soi + std::string("\xFF\x00\x7F\xF0", 4) + jpeg.substr(2), ""},
        {"jpeg.jpg", jpeg, ""},
        {"png.png", pngHead + pngBody + iend, ""},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tree.write(c.name, c.bytes);
        for (const bool colourManaged : {false, true}) {
            Gdiplus::GdipTakeFailureReason();
            const auto bitmap = load(path, colourManaged);
            const std::string reason = Gdiplus::GdipTakeFailureReason();
            if (*c.reason == '\0') {
                EXPECT_EQ(bitmap->GetLastStatus(), Status::Ok);
                continue;
            }
            EXPECT_EQ(bitmap->GetLastStatus(), Status::OutOfMemory);
            EXPECT_EQ(reason.substr(0, std::string(c.reason).size()), c.reason);
        }
    }
}
