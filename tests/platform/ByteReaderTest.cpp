/*
 * Checks a bounds-checked byte cursor and the PNG header parser that reads through it. The cursor
 * tests run over one five-byte buffer and look at both the values and the overrun state, since a
 * failed read shows itself by a zero or empty result plus that state. The parser test builds
 * header chunks with a right or a spoilt CRC and compares the status each one gives.
 */
#include "ByteReader.h"
#include "CodecStatus.h"
#include "PngHeader.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Gdiplus::ByteReader;

const unsigned char kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};

TEST(ByteReader, ReadsFieldsInOrderInEitherByteOrder) {
    ByteReader in(kBytes, sizeof kBytes);
    EXPECT_EQ(in.u16be(), 0x1234u);
    EXPECT_EQ(in.u16le(), 0x7856u);
    EXPECT_EQ(in.u8(), 0x9Au);
    EXPECT_FALSE(in.overrun());
    EXPECT_EQ(in.left(), 0u);

    ByteReader again(kBytes, sizeof kBytes);
    EXPECT_EQ(again.u32le(), 0x78563412u);
    // The u32le above left one byte, so without going back to the start this second four-byte read
    // would overrun.
    again.seek(0);
    EXPECT_EQ(again.u32be(), 0x12345678u);
}

// A read past the end gives nothing, moves nothing and leaves the reader overrun for good,
// however far the length taken from a file points.
TEST(ByteReader, ReadsPastTheEndGiveNothingAndStayOverrun) {
    struct OverrunCase {
        const char* name;
        void (*read)(ByteReader&);
    };
    // Each case starts with three of the five bytes left, so a length of 4 is one too many, and
    // seek(6) aims one past the end position 5. Adding SIZE_MAX to position 2 would wrap to 1 and
    // look valid, so the length has to be compared with what is left.
    const OverrunCase kCases[] = {
        {"u32 of 5 after 2", [](ByteReader& in) { in.u32be(); }},
        {"bytes", [](ByteReader& in) { EXPECT_TRUE(in.bytes(4).empty()); }},
        {"huge length", [](ByteReader& in) { in.skip(SIZE_MAX); }},
        {"sub", [](ByteReader& in) { EXPECT_TRUE(in.sub(4).overrun()); }},
        {"seek", [](ByteReader& in) { in.seek(6); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ByteReader in(kBytes, sizeof kBytes);
        in.skip(2);
        c.read(in);
        EXPECT_TRUE(in.overrun());
        EXPECT_EQ(in.left(), 0u);
        // The byte 0x56 was still unread when the case ran, so a zero here shows that an overrun
        // reader refuses even a read that would have fitted.
        EXPECT_EQ(in.u8(), 0u);
        EXPECT_FALSE(in.startsWith(""));
    }
}

TEST(ByteReader, SubReaderEndsWithItsChunk) {
    ByteReader in(kBytes, sizeof kBytes);
    ByteReader chunk = in.sub(3);
    EXPECT_EQ(in.u16be(), 0x789Au);
    EXPECT_EQ(chunk.u16be(), 0x1234u);
    // One byte, 0x56, is left in the chunk. The read must neither return half a value nor run on
    // into the parent's 0x78.
    EXPECT_EQ(chunk.u16be(), 0u);
    EXPECT_TRUE(chunk.overrun());
    EXPECT_FALSE(in.overrun());
}

void putBig32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

// An IHDR chunk of a picture 5 rows high, from its length field to its CRC.
std::vector<unsigned char> ihdrChunk(std::uint32_t width, unsigned depth, unsigned colourType,
                                     unsigned interlace, bool goodCrc) {
    // 4 bytes of length, 4 of type, 13 of data and 4 of CRC. The zero fill also supplies the
    // compression and filter bytes at 18 and 19.
    std::vector<unsigned char> chunk(25, 0);
    putBig32(chunk.data(), 13);
    chunk[4] = 'I';
    chunk[5] = 'H';
    chunk[6] = 'D';
    chunk[7] = 'R';
    putBig32(chunk.data() + 8, width);
    putBig32(chunk.data() + 12, 5);
    chunk[16] = static_cast<unsigned char>(depth);
    chunk[17] = static_cast<unsigned char>(colourType);
    chunk[20] = static_cast<unsigned char>(interlace);
    // The CRC covers the type and the data, 4 + 13 bytes, but not the length, so it is computed
    // after every field is in place.
    const std::uint32_t crc = libdeflate_crc32(0, chunk.data() + 4, 17);
    putBig32(chunk.data() + 21, goodCrc ? crc : crc ^ 1);
    return chunk;
}

// The one IHDR rule of the size query and the decoder: what libpng accepts.
TEST(PngHeader, ReadsTheIhdrAsLibpngAcceptsIt) {
    struct IhdrCase {
        const char* name;
        std::vector<unsigned char> chunk;
        Gdiplus::CodecStatus expected;
    };
    // Depth 4 is fine for a palette (colour type 3) but not for RGB (2). The cases with a bad
    // field carry a matching CRC, so the field alone must cause the refusal.
    const IhdrCase kCases[] = {
        {"RGBA 8", ihdrChunk(7, 8, 6, 0, true), Gdiplus::CodecStatus::Ok},
        {"palette 4, interlaced", ihdrChunk(7, 4, 3, 1, true), Gdiplus::CodecStatus::Ok},
        {"RGB 4", ihdrChunk(7, 4, 2, 0, true), Gdiplus::CodecStatus::Damaged},
        {"width 0", ihdrChunk(0, 8, 2, 0, true), Gdiplus::CodecStatus::Damaged},
        {"interlace 2", ihdrChunk(7, 8, 2, 2, true), Gdiplus::CodecStatus::Damaged},
        {"bad CRC", ihdrChunk(7, 8, 2, 0, false), Gdiplus::CodecStatus::Damaged},
        {"cut short", std::vector<unsigned char>(10, 0), Gdiplus::CodecStatus::Damaged},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ByteReader in(c.chunk.data(), c.chunk.size());
        Gdiplus::PngHeader::Ihdr ihdr;
        EXPECT_EQ(Gdiplus::PngHeader::readIhdr(in, ihdr), c.expected);
    }
}

} // namespace
