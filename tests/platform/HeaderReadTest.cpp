#include "BmpHeader.h"
#include "CorpusManifest.h"
#include "HeaderReaders.h"
#include "ImageFormat.h"
#include "ImageSource.h"
#include "ImagingFixtures.h"
#include "JpegHeader.h"
#include "PngHeader.h"
#include "ReadableFile.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::HeaderSize;
using Gdiplus::ImageFormat;
using Gdiplus::ImageSource;
using Gdiplus::Status;

const fs::path kCorpus = TAVRO_CORPUS_DIR;
const fs::path kSamples = fs::path(TAVRO_SOURCE_DIR) / "samples";

struct Opened {
    Status status;
    UINT width = 0;
    UINT height = 0;
};

// The header as libvips reads it, which is what every open did before the engine's own
// header readers.
Opened openedByLibvips(const fs::path& path) {
    std::shared_ptr<const ImageSource> source;
    const Status status =
        ImageSource::open(wide(path).c_str(), ImageSource::HeaderRead::Whole, source);
    if (status != Status::Ok) {
        return {status};
    }
    return {status, static_cast<UINT>(source->width()), static_cast<UINT>(source->height())};
}

// The open the size query makes.
Opened openedForSize(const fs::path& path) {
    const auto bitmap = load(path, false);
    const Status status = bitmap->GetLastStatus();
    if (status != Status::Ok) {
        return {status};
    }
    return {status, bitmap->GetWidth(), bitmap->GetHeight()};
}

std::optional<ImageFormat> formatOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    return Gdiplus::imageFormatOf(std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

bool hasOwnReader(ImageFormat format) {
    return format == ImageFormat::Bmp || format == ImageFormat::Jpeg || format == ImageFormat::Png;
}

bool vouchedFor(const fs::path& path, ImageFormat format) {
    ReadableFile file;
    if (file.open(path.c_str()) != 0) {
        return false;
    }
    Gdiplus::HeaderSize size{};
    switch (format) {
    case ImageFormat::Bmp:
        return Gdiplus::BmpHeader::vouchedSize(file, size) == Gdiplus::CodecStatus::Ok;
    case ImageFormat::Jpeg:
        return Gdiplus::JpegHeader::vouchedSize(file, size) == Gdiplus::CodecStatus::Ok;
    case ImageFormat::Png:
        return Gdiplus::PngHeader::vouchedSize(file, size) == Gdiplus::CodecStatus::Ok;
    default:
        return false;
    }
}

void expectSameOpen(const fs::path& path) {
    const Opened before = openedByLibvips(path);
    const Opened now = openedForSize(path);
    EXPECT_EQ(now.status, before.status);
    EXPECT_EQ(now.width, before.width);
    EXPECT_EQ(now.height, before.height);
    // The program answers the size query of such a file without libvips.
    if (const std::optional<HeaderSize> size =
            Gdiplus::HeaderReaders::vouchedFileSize(path.string())) {
        EXPECT_EQ(before.status, Status::Ok) << path;
        EXPECT_EQ(static_cast<UINT>(size->width), before.width) << path;
        EXPECT_EQ(static_cast<UINT>(size->height), before.height) << path;
    }
}

std::string little16(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

std::string little32(std::uint32_t value) {
    return little16(value) + little16(value >> 16);
}

std::string big32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// An uncompressed BMP with a 40-byte info header; colours 0 means a full palette.
std::string bmpBytes(int width, int height, int bits = 24, std::uint32_t colours = 0) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    const std::uint32_t paletteBytes = bits < 16 ? 4 * (colours != 0 ? colours : 1U << bits) : 0;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    const std::uint32_t size = offset + rowBytes * rows;
    return "BM" + little32(size) + little32(0) + little32(offset) + little32(40) +
           little32(static_cast<std::uint32_t>(width)) +
           little32(static_cast<std::uint32_t>(height)) + little16(1) +
           little16(static_cast<std::uint32_t>(bits)) + little32(0) + little32(0) + little32(2835) +
           little32(2835) + little32(colours) + little32(0) + std::string(paletteBytes, '\0') +
           std::string(rowBytes * rows, '\x40');
}

// The file cut by count bytes, with the length it records changed to match.
std::string bmpCutShort(std::string bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes.replace(2, 4, little32(static_cast<std::uint32_t>(bytes.size())));
}

// The file with tail after its pixels, with the length it records changed to match.
std::string bmpFollowedBy(std::string bytes, const std::string& tail) {
    bytes += tail;
    return bytes.replace(2, 4, little32(static_cast<std::uint32_t>(bytes.size())));
}

std::string ihdr(std::uint32_t width, std::uint32_t height, char depth, char colourType) {
    return pngChunk("IHDR",
                    big32(width) + big32(height) + depth + colourType + std::string("\0\0\0", 3));
}

// A PNG of one grey pixel, with chunks between IHDR and IDAT.
std::string pngBytes(const std::string& header, const std::string& between = "") {
    return std::string("\x89PNG\r\n\x1A\n", 8) + header + between +
           pngChunk("IDAT",
                    std::string("\x78\x01\x01\x02\x00\xFD\xFF\x00\x00\x00\x02\x00\x01", 13)) +
           pngChunk("IEND", "");
}

std::string withBadCrc(std::string chunk) {
    chunk.back() = static_cast<char>(chunk.back() ^ 1);
    return chunk;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Every corpus file, committed fixture and sample of a format with its own header reader
// opens for the size query with libvips' verdict and size, and the readers vouch for most of
// the good ones.
TEST(HeaderRead, SizeQueryOpenAgreesWithLibvipsOnCorpusAndSamples) {
    std::vector<fs::path> files;
    for (const CorpusFile& file : readCorpusManifest(committedFixtures())) {
        files.push_back(committedFixtures() / file.path);
    }
    if (fs::exists(kCorpus / "MANIFEST.tsv")) {
        for (const CorpusFile& file : readCorpusManifest(kCorpus)) {
            files.push_back(kCorpus / file.path);
        }
    } else {
        std::cout << "[ INFO     ] corpus not found, samples only: " << kCorpus << "\n";
    }
    for (const auto& entry : fs::recursive_directory_iterator(kSamples)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::map<ImageFormat, int> vouched;
    for (const fs::path& path : files) {
        const std::optional<ImageFormat> format = formatOf(path);
        if (!format || !hasOwnReader(*format)) {
            continue;
        }
        SCOPED_TRACE(path.string());
        expectSameOpen(path);
        if (vouchedFor(path, *format)) {
            ++vouched[*format];
        }
    }
    for (const ImageFormat format : {ImageFormat::Bmp, ImageFormat::Jpeg, ImageFormat::Png}) {
        EXPECT_GT(vouched[format], 0) << "format " << static_cast<int>(format);
    }
}

// Files made to sit at the edge of what a reader vouches for: where it cannot be sure the
// verdict stays libvips', and where it is sure it matches it.
TEST(HeaderRead, VouchesOnlyWhereLibvipsAgrees) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "photo.jpg", 7, 5);
    const std::string jpeg = fileBytes(tree.root() / "photo.jpg");

    struct HeaderCase {
        const char* name;
        std::string bytes;
        Status status;
        bool vouched;
    };
    const HeaderCase cases[] = {
        {"bmp-bottom-up.bmp", bmpBytes(5, 3), Status::Ok, true},
        {"bmp-top-down.bmp", bmpBytes(5, -3), Status::Ok, true},
        {"bmp-palette.bmp", bmpBytes(5, 3, 8), Status::Ok, true},
        {"bmp-at-side-bound.bmp", bmpBytes(16000, 1), Status::Ok, true},
        {"bmp-over-side-bound.bmp", bmpBytes(16001, 1), Status::OutOfMemory, false},
        {"bmp-cut-in-last-row.bmp", bmpCutShort(bmpBytes(5, 3), 1), Status::OutOfMemory, false},
        {"bmp-cut-length-kept.bmp", bmpBytes(5, 3).substr(0, 60), Status::OutOfMemory, false},
        {"bmp-longer-than-recorded.bmp", bmpBytes(5, 3) + "..", Status::OutOfMemory, false},
        {"bmp-short-palette.bmp", bmpBytes(5, 3, 8, 4), Status::OutOfMemory, false},
        {"bmp-lone-B-after.bmp", bmpFollowedBy(bmpBytes(5, 3), "B"), Status::OutOfMemory, false},
        {"bmp-lone-b-after.bmp", bmpFollowedBy(bmpBytes(5, 3), "b"), Status::OutOfMemory, false},
        {"bmp-lone-x-after.bmp", bmpFollowedBy(bmpBytes(5, 3), "x"), Status::Ok, true},
        {"bmp-Bx-after.bmp", bmpFollowedBy(bmpBytes(5, 3), "Bx"), Status::Ok, true},
        {"png-grey.png", pngBytes(ihdr(1, 1, 8, 0)), Status::Ok, true},
        {"png-long-text.png",
         pngBytes(ihdr(1, 1, 8, 0),
                  pngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(6000, 'x'))),
         Status::Ok, true},
        {"png-bad-ihdr-crc.png", pngBytes(withBadCrc(ihdr(1, 1, 8, 0))), Status::OutOfMemory,
         false},
        {"png-bad-ancillary-crc.png",
         pngBytes(ihdr(1, 1, 8, 0), withBadCrc(pngChunk("tEXt", std::string("a\0b", 3)))),
         Status::Ok, false},
        {"png-unknown-critical.png", pngBytes(ihdr(1, 1, 8, 0), pngChunk("ABCD", "x")),
         Status::OutOfMemory, false},
        {"png-palette-missing.png", pngBytes(ihdr(1, 1, 8, 3)), Status::OutOfMemory, false},
        {"png-over-side-bound.png", pngBytes(ihdr(10000001, 1, 8, 0)), Status::OutOfMemory, false},
        {"jpeg.jpg", jpeg, Status::Ok, true},
        {"jpeg-cut-in-header.jpg", jpeg.substr(0, 100), Status::OutOfMemory, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tree.write(c.name, c.bytes);
        EXPECT_EQ(vouchedFor(path, *formatOf(path)), c.vouched);
        EXPECT_EQ(openedForSize(path).status, c.status);
        expectSameOpen(path);
    }
}

// A bitmap opened for its size still draws: libvips' header is read when its pixels are.
TEST(HeaderRead, BitmapOpenedForSizeStillDraws) {
    TemporaryTree tree;
    for (const char* name : {"a.bmp", "a.png", "a.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path path = tree.root() / name;
        writeTestImage(path, 9, 6);
        const auto bitmap = load(path, false);
        ASSERT_EQ(bitmap->GetLastStatus(), Status::Ok);
        const fs::path copy = tree.root() / (std::string("copy-") + name + ".png");
        ASSERT_EQ(drawAndSave(*bitmap, 3, 2, copy, L"PNG"), Status::Ok);
        EXPECT_EQ(readImageInfo(copy).width, 3);
        EXPECT_EQ(readImageInfo(copy).height, 2);
    }
}
