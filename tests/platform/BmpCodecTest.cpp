/*
 * Holds the BMP decoder and encoder to what ImageMagick does, as reached through libvips. A file
 * the decoder takes must give the pixels, layout and orientation that ImageMagick's loader gives,
 * and a file it declines is left to that loader. Inputs come from disk or are built in memory by
 * makeBmp, whose fixed seed makes every run the same. Encoded files are compared byte for byte
 * when the loaded ImageMagick is a 6.9.11 release, and by their pixels otherwise. Further tests go
 * through the whole path of loading, scaling and saving a copy.
 */
#include "BmpDecoder.h"
#include "BmpEncoder.h"
#include "CorpusManifest.h"
#include "GdiplusBitmap.h"
#include "GdiplusFlat.h"
#include "ImagingFixtures.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace imaging_test;
using Gdiplus::BmpDecoder;
using Gdiplus::BmpEncoder;

const fs::path kCorpus = TAVRO_CORPUS_DIR;
const fs::path kSamples = TAVRO_SOURCE_DIR "/samples";

std::vector<unsigned char> bytesOf(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The version of the ImageMagick that libvips' magick loader has loaded, as "6.9.11-60";
// empty when it cannot be told.
std::string loadedImageMagickVersion() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
    // loads it. The handle still counts as a use, which dlclose gives back below.
    void* library = dlopen("libMagickCore-6.Q16.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return "";
    }
    using Version = const char* (*)(std::size_t*);
    const auto version = reinterpret_cast<Version>(dlsym(library, "GetMagickVersion"));
    // The text is copied into the string before the library is released, since the pointer leads
    // into the library's own memory.
    std::string text = version != nullptr ? version(nullptr) : "";
    dlclose(library);
    // "ImageMagick 6.9.11-60 Q16 ..."
    const std::size_t start = text.find(' ');
    // For "ImageMagick 6.9.11-60 Q16" the spaces are at 11 and 21, so 9 characters are taken from
    // 12 on. Without a second space the length is still huge and substr stops at the end of the
    // text.
    return start == std::string::npos
               ? ""
               : text.substr(start + 1, text.find(' ', start + 1) - start - 1);
}

// A BMP copy's pixels for a source's: three bands, alpha flattened onto white.
GObjectRef<VipsImage> asBmpCopy(VipsImage* source) {
    // The reference object releases the image when it goes, so one more reference is taken for it
    // and the caller keeps its own.
    GObjectRef<VipsImage> image(source);
    g_object_ref(source);
    // An even number of bands means the last is alpha. This step comes before the grey one because
    // flattening two bands leaves one, which then still has to become three.
    if (image.get()->Bands == 2 || image.get()->Bands == 4) {
        GObjectRef<VipsImage> flat;
        // A background of one value serves for every band. The array is released before the result
        // is looked at, so the failing path frees it too.
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        const int result = vips_flatten(image.get(), flat.out(), "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (result != 0) {
            return {};
        }
        image = std::move(flat);
    }
    if (image.get()->Bands == 1) {
        GObjectRef<VipsImage> rgb;
        // The same image three times over gives red, green and blue equal to the grey value.
        VipsImage* grey[] = {image.get(), image.get(), image.get()};
        if (vips_bandjoin(grey, rgb.out(), 3, nullptr) != 0) {
            return {};
        }
        image = std::move(rgb);
    }
    return image;
}

GObjectRef<VipsImage> magickLoad(const std::vector<unsigned char>& file) {
    GObjectRef<VipsImage> image;
    // With this setting libvips fails on a damaged file instead of giving what could be read of
    // it, so an empty result means that ImageMagick refused the file.
    if (vips_magickload_buffer(const_cast<unsigned char*>(file.data()), file.size(), image.out(),
                               "fail_on", VIPS_FAIL_ON_ERROR, nullptr) != 0) {
        // A refusal is an expected outcome in these tests, so its message is cleared and does not
        // show up in a later error text.
        vips_error_clear();
        image.reset();
    }
    return image;
}

// Gives 0 for an image without the tag, a value EXIF does not use (its orientations run from 1 to
// 8), so a missing tag differs from an upright one.
int orientationOf(VipsImage* image) {
    int value = 0;
    return vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
                   vips_image_get_int(image, VIPS_META_ORIENTATION, &value) == 0
               ? value
               : 0;
}

// Decodes file with BmpDecoder and ImageMagick: whether the decoder took it. A file it
// takes must give ImageMagick's image exactly.
bool decodesAsImageMagickDoes(const std::vector<unsigned char>& file) {
    GObjectRef<VipsImage> ours;
    // Any status but Ok counts as not taken, so a failing decode and a declined file look alike to
    // the caller.
    if (BmpDecoder::decode(std::make_shared<const std::vector<unsigned char>>(file), ours) !=
        Gdiplus::CodecStatus::Ok) {
        return false;
    }
    // The decoder's image keeps its own share of the bytes.
    const GObjectRef<VipsImage> reference = magickLoad(file);
    EXPECT_TRUE(reference) << "taken by the decoder but refused by ImageMagick";
    if (!reference) {
        // The file was taken, so the answer is true although the check above has already failed
        // the test. The result never tells whether the images agree; the expectations report that.
        return true;
    }
    VipsImage* a = ours.get();
    VipsImage* b = reference.get();
    expectSameLayout(a, b);
    EXPECT_EQ(orientationOf(a), orientationOf(b));
    // The type is 0 where there is no profile, so this checks that both images have one or neither
    // does. The profile's bytes are not compared.
    EXPECT_EQ(vips_image_get_typeof(a, VIPS_META_ICC_NAME),
              vips_image_get_typeof(b, VIPS_META_ICC_NAME));
    const std::vector<unsigned char> pixels = pixelsOf(a);
    // Without this, two empty lists would pass as equal pixels.
    EXPECT_FALSE(pixels.empty());
    EXPECT_TRUE(pixels == pixelsOf(b)) << "the pixels differ";
    return true;
}

// Overwrites bytes in place and never grows the vector, so at + bytes must lie within it. The
// lowest byte goes first: 2835 is 0x0B13 and is stored as 13 0B 00 00. At most 4 bytes make sense,
// as a 32-bit value cannot be shifted further.
void putLittleEndian(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value,
                     int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The tests fill this by position, so a new field belongs at the end with a default, as trailing
// has.
struct BmpForm {
    int width;
    int height; // negative: rows stored top-down
    int bits;
    std::uint32_t headerBytes;
    std::uint32_t colours; // palette entries stored; 0 for the full palette of 8 bits
    std::uint32_t pixelsPerMetre;
    bool alphaSet;    // the fourth byte of 32-bit pixels
    int trailing = 0; // bytes after the pixels
};

// A BMP of form with pseudo-random pixels (indices within the palette).
std::vector<unsigned char> makeBmp(const BmpForm& form) {
    const int rows = form.height < 0 ? -form.height : form.height;
    // With colours 0 the palette is full, 256 entries for 8 bits and 16 for 4 bits. Deeper pixels
    // hold their colour themselves and get no palette.
    const std::size_t paletteEntries =
        form.bits <= 8 ? (form.colours == 0 ? std::size_t{1} << form.bits : form.colours) : 0;
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 = 4 words, so 16 bytes, of which one is padding.
    const std::size_t rowBytes = (static_cast<std::size_t>(form.width) * form.bits + 31) / 32 * 4;
    // The pixels follow the 14 bytes of the file header, the information header and 4 bytes for
    // each palette entry: 14 + 40 + 4 x 17 = 122 for a palette of 17 colours.
    const std::size_t offset = 14 + form.headerBytes + 4 * paletteEntries;
    // Everything starts as zero, so what is not set below stays 0: the compression field
    // (uncompressed), the row padding and the trailing bytes.
    std::vector<unsigned char> file(offset + rowBytes * rows + form.trailing, 0);
    file[0] = 'B';
    file[1] = 'M';
    putLittleEndian(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    putLittleEndian(file, 10, static_cast<std::uint32_t>(offset), 4);
    putLittleEndian(file, 14, form.headerBytes, 4);
    putLittleEndian(file, 18, static_cast<std::uint32_t>(form.width), 4);
    // A negative height wraps to its two's complement form, which is how the format marks rows
    // stored from the top: -3 is stored as FD FF FF FF.
    putLittleEndian(file, 22, static_cast<std::uint32_t>(form.height), 4);
    putLittleEndian(file, 26, 1, 2);
    putLittleEndian(file, 28, static_cast<std::uint32_t>(form.bits), 2);
    putLittleEndian(file, 34, static_cast<std::uint32_t>(rowBytes * rows), 4);
    putLittleEndian(file, 38, form.pixelsPerMetre, 4);
    // The vertical resolution is half the horizontal one, so a decoder that swapped the two would
    // be found out.
    putLittleEndian(file, 42, form.pixelsPerMetre / 2, 4);
    putLittleEndian(file, 46, form.colours, 4);
    // The colour space field exists only in the longer headers. After a 40-byte header, offset 70
    // already lies in the palette or the pixels.
    if (form.headerBytes > 40) {
        putLittleEndian(file, 70, 0x73524742, 4); // sRGB
    }
    // A xorshift generator with a fixed start, so the same form gives the same file in every run.
    // The start must not be 0, since shifts and exclusive-ors would keep it at 0 for good.
    std::uint32_t noise = 2463534242u;
    const auto next = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    for (std::size_t i = 0; i < paletteEntries; ++i) {
        const std::uint32_t entry = next();
        // Only blue, green and red are filled; the fourth byte of an entry is reserved and stays
        // 0.
        for (int b = 0; b < 3; ++b) {
            file[14 + form.headerBytes + 4 * i + b] = static_cast<unsigned char>(entry >> (8 * b));
        }
    }
    // Rows are filled in the order they are stored, so for a positive height the first is the
    // picture's bottom row.
    for (int y = 0; y < rows; ++y) {
        unsigned char* row = file.data() + offset + y * rowBytes;
        for (int x = 0; x < form.width; ++x) {
            const std::uint32_t value = next();
            if (form.bits == 8) {
                // The remainder keeps each index inside the palette, because a file with an index
                // beyond it is refused. With one colour every index is 0.
                row[x] = static_cast<unsigned char>(value % paletteEntries);
            } else if (form.bits < 8) {
                // Several pixels share a byte and each writes the whole of it, so the last one
                // stands: at 4 bits, pixels 2 and 3 both write byte 1. With a full palette any
                // bits are a valid index.
                row[x * form.bits / 8] = static_cast<unsigned char>(value);
            } else {
                const int size = form.bits / 8;
                for (int b = 0; b < size; ++b) {
                    row[size * x + b] = static_cast<unsigned char>(value >> (8 * b));
                }
                if (size == 4 && !form.alphaSet) {
                    row[4 * x + 3] = 0;
                }
            }
        }
    }
    return file;
}

} // namespace

// Every BMP of the corpus, the committed fixtures and samples/: the decoder either declines
// it or gives what ImageMagick gives. The common forms must be taken.
TEST(BmpDecoder, TakesTheCommonFormsAndMatchesImageMagickOnEveryFileItTakes) {
    std::vector<fs::path> files;
    for (const fs::path& sample : {kSamples / "holiday/stamp.bmp", kSamples / "scans/icon.bmp"}) {
        files.push_back(sample);
    }
    for (const CorpusFile& file : readCorpusManifest(committedFixtures())) {
        if (file.format == "bmp") {
            files.push_back(committedFixtures() / file.path);
        }
    }
    // The corpus is optional: without it the test goes on with the samples and the committed
    // fixtures.
    const std::vector<CorpusFile> corpus = readCorpusManifest(kCorpus);
    if (corpus.empty()) {
        std::cout << "corpus not found, samples only: " << kCorpus << "\n";
    }
    for (const CorpusFile& file : corpus) {
        if (file.format == "bmp") {
            files.push_back(kCorpus / file.path);
        }
    }
    std::set<std::string> taken;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        // Differences in the pixels are reported inside the call. Here only the names of the files
        // taken are gathered, to be held against the list below.
        if (decodesAsImageMagickDoes(bytesOf(readFile(path)))) {
            taken.insert(path.filename().string());
        }
    }
    // This is the least the decoder must take. A file taken beyond the list is no failure as long
    // as it matches ImageMagick.
    std::set<std::string> expected = {
        "stamp.bmp",           "icon.bmp",          "bmp-24.bmp",
        "bmp-24-top-down.bmp", "bmp-8-palette.bmp", "bmp-8-palette-16-colours.bmp",
        "bmp-32.bmp",          "bmp-32-alpha.bmp",  "bmp-24-v4-header.bmp",
        "bmp-32-v5-header.bmp"};
    if (!corpus.empty()) {
        expected.insert({"pal8.bmp", "pal8-0.bmp", "pal8gs.bmp", "pal8nonsquare.bmp",
                         "pal8topdown.bmp", "pal8v4.bmp", "pal8v5.bmp", "pal8w124.bmp",
                         "pal8w125.bmp", "pal8w126.bmp", "rgb24.bmp", "rgb24pal.bmp", "rgb32.bmp",
                         "rgb32fakealpha.bmp", "hopper.bmp", "shira_bird8.bmp"});
    }
    for (const std::string& name : expected) {
        EXPECT_EQ(taken.count(name), 1u) << name << " was declined";
    }
    std::cout << taken.size() << " of " << files.size() << " BMP files read by the decoder\n";
}

// The forms the corpus lacks, made here: every row order, header and depth, widths that
// need each amount of row padding, and the resolution.
TEST(BmpDecoder, MatchesImageMagickOnEachFormItTakes) {
    std::vector<BmpForm> forms;
    for (const std::uint32_t header : {40u, 108u, 124u}) {
        for (const int bits : {8, 24, 32}) {
            // At 24 bits, widths 1, 2, 3 and 4 need 1, 2, 3 and 0 bytes of padding, and at 8 bits
            // 3, 2, 1 and 0.
            for (const int width : {1, 2, 3, 4, 5, 37}) {
                for (const int height : {1, 3, -3, -29}) {
                    forms.push_back({width, height, bits, header, 0, 3780, true});
                }
            }
        }
    }
    forms.push_back({7, 5, 8, 40, 1, 0, false});        // a palette of one colour
    forms.push_back({7, 5, 8, 40, 17, 11811, false});   // a short palette
    forms.push_back({7, 5, 32, 40, 0, 2835, false});    // alpha bytes all zero: no alpha
    forms.push_back({7, 5, 32, 124, 0, 2835, true});    // a V5 header: alpha ignored
    forms.push_back({7, 5, 24, 40, 0, 2835, false, 2}); // padding after the pixels
    for (const BmpForm& form : forms) {
        SCOPED_TRACE(std::to_string(form.width) + "x" + std::to_string(form.height) + ", " +
                     std::to_string(form.bits) + " bits, header " +
                     std::to_string(form.headerBytes) + ", colours " +
                     std::to_string(form.colours));
        // True is demanded here, so a form that the decoder merely declines fails the test as
        // well.
        EXPECT_TRUE(decodesAsImageMagickDoes(makeBmp(form)));
    }
}

// Files the decoder must leave to ImageMagick, which keeps its verdict on each.
TEST(BmpDecoder, DeclinesWhatItCannotVouchFor) {
    struct DeclineCase {
        const char* what;
        std::vector<unsigned char> file;
        bool loads; // by ImageMagick
    };
    const std::vector<unsigned char> plain = makeBmp({9, 4, 24, 40, 0, 2835, false});
    // A row of 9 pixels takes 27 bytes and one of padding, so the byte cut off is padding alone.
    // The file must still be declined, as ImageMagick refuses it too.
    std::vector<unsigned char> cut(plain.begin(), plain.end() - 1);
    std::vector<unsigned char> cutAndMended = cut;
    // The size in the header now agrees with the shortened file, so the loss shows only from the
    // rows that the width and height call for.
    putLittleEndian(cutAndMended, 2, static_cast<std::uint32_t>(cut.size()), 4);
    // Sixteen colours allow the indices 0 to 15, so 16 is the first one outside. The pixels start
    // at 14 + 40 + 16 x 4 = 118.
    std::vector<unsigned char> badIndex = makeBmp({9, 4, 8, 40, 16, 2835, false});
    badIndex[14 + 40 + 16 * 4] = 16; // the first pixel of the bottom row
    std::vector<unsigned char> secondPicture = makeBmp({9, 4, 24, 40, 0, 2835, false, 2});
    // Two bytes that look like the start of another BMP, in mixed case, are enough for ImageMagick
    // to refuse the file.
    secondPicture[secondPicture.size() - 2] = 'b';
    secondPicture[secondPicture.size() - 1] = 'M';
    // ImageMagick pairs a lone last byte with the file's own 'M'.
    std::vector<unsigned char> loneUpper = makeBmp({9, 4, 24, 40, 0, 2835, false, 1});
    loneUpper.back() = 'B';
    std::vector<unsigned char> loneLower = loneUpper;
    loneLower.back() = 'b';
    std::vector<unsigned char> embeddedProfile = makeBmp({9, 4, 24, 124, 0, 2835, false});
    // Only the colour space field changes and no profile is stored. ImageMagick loads the file all
    // the same, as the table's last column says.
    putLittleEndian(embeddedProfile, 70, 0x4D424544, 4);
    std::vector<unsigned char> rle = makeBmp({9, 4, 8, 40, 0, 2835, false});
    // Sets the compression field to run-length encoding while the pixel bytes stay as they were.
    putLittleEndian(rle, 30, 1, 4);
    const DeclineCase kCases[] = {
        {"cut short", cut, false},
        {"cut short, the file size mended", cutAndMended, false},
        {"an index past the palette", badIndex, false},
        {"a second picture after the pixels", secondPicture, false},
        {"a lone B after the pixels", loneUpper, false},
        {"a lone b after the pixels", loneLower, false},
        {"wider than ImageMagick allows", makeBmp({16001, 1, 24, 40, 0, 0, false}), false},
        {"an embedded profile", embeddedProfile, true},
        {"run-length encoded", rle, true},
        {"4 bits", makeBmp({9, 4, 4, 40, 0, 2835, false}), true},
    };
    for (const DeclineCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decodesAsImageMagickDoes(c.file));
        // The first seven files are refused by ImageMagick and the last three load, so declining a
        // file must not be read as calling it damaged.
        EXPECT_EQ(static_cast<bool>(magickLoad(c.file)), c.loads);
    }
}

// A cut-short BMP fails to load as it did before the decoder, and leaves no copy.
TEST(BmpDecoder, ACutShortFileStillFailsToLoad) {
    TemporaryTree tree;
    const std::vector<unsigned char> whole = makeBmp({30, 20, 24, 40, 0, 2835, false});
    // A row of 30 pixels is 90 bytes padded to 92, so the five bytes cut off are two of padding
    // and three of colour: one pixel is really missing.
    tree.write("cut.bmp", std::string(whole.begin(), whole.end() - 5));
    tree.write("whole.bmp", std::string(whole.begin(), whole.end()));
    EXPECT_EQ(load(tree.root() / "cut.bmp", false)->GetLastStatus(), Gdiplus::OutOfMemory);
    EXPECT_EQ(load(tree.root() / "whole.bmp", false)->GetLastStatus(), Gdiplus::Ok);
}

// Scaled copies of a BMP the decoder takes are the same, byte for byte, as copies of the
// same picture read by ImageMagick (a variant the decoder declines: a V5 header that claims
// an embedded profile it does not hold, which ImageMagick reads as the plain file).
TEST(BmpDecoder, ScaledCopiesAreTheSameAsThroughImageMagick) {
    TemporaryTree tree;
    const std::vector<unsigned char> ours = makeBmp({1342, 839, 24, 124, 0, 3780, false});
    std::vector<unsigned char> theirs = ours;
    // The two files differ in this one field, so any difference between the copies must come from
    // the way the file was read.
    putLittleEndian(theirs, 70, 0x4D424544, 4);
    GObjectRef<VipsImage> decoded;
    // These two checks make the comparison mean something: the first file goes through the decoder
    // and the second past it. If both were taken, the decoder would be compared with itself.
    ASSERT_EQ(BmpDecoder::decode(std::make_shared<const std::vector<unsigned char>>(ours), decoded),
              Gdiplus::CodecStatus::Ok);
    ASSERT_EQ(
        BmpDecoder::decode(std::make_shared<const std::vector<unsigned char>>(theirs), decoded),
        Gdiplus::CodecStatus::Declined);
    tree.write("ours.bmp", std::string(ours.begin(), ours.end()));
    tree.write("theirs.bmp", std::string(theirs.begin(), theirs.end()));
    const auto a = load(tree.root() / "ours.bmp", true);
    const auto b = load(tree.root() / "theirs.bmp", true);
    ASSERT_EQ(a->GetLastStatus(), Gdiplus::Ok);
    ASSERT_EQ(b->GetLastStatus(), Gdiplus::Ok);
    // The sizes shrink by about a half and by much more, shrink the height alone, and enlarge.
    const int kSizes[][2] = {{640, 400}, {671, 420}, {100, 63}, {1342, 500}, {2000, 1250}};
    for (const auto& size : kSizes) {
        for (const wchar_t* format : {L"PNG", L"JPEG", L"BMP"}) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
            ASSERT_EQ(drawAndSave(*a, size[0], size[1], tree.root() / "a", format), Gdiplus::Ok);
            ASSERT_EQ(drawAndSave(*b, size[0], size[1], tree.root() / "b", format), Gdiplus::Ok);
            EXPECT_TRUE(readFile(tree.root() / "a") == readFile(tree.root() / "b"));
        }
    }
}

// The encoder writes what ImageMagick 6.9.11 writes for "bmp3", byte for byte, for every
// row padding, content (grey content included) and resolution. With another version the
// file is read back by ImageMagick and its pixels compared.
TEST(BmpEncoder, WritesImageMagicksFileByteForByte) {
    const std::string version = loadedImageMagickVersion();
    // The dash ends the release number, so any patch level of 6.9.11 counts but a longer number
    // beginning with the same digits does not.
    const bool sameBytes = version.rfind("6.9.11-", 0) == 0;
    if (!sameBytes) {
        std::cout << "ImageMagick " << (version.empty() ? "of unknown version" : version)
                  << ": BMP files compared by their pixels, not byte for byte with 6.9.11's\n";
    }
    for (const int width : {1, 2, 3, 4, 5, 61}) {
        for (const int height : {1, 2, 47}) {
            for (const bool grey : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                             (grey ? ", grey" : ""));
                std::vector<unsigned char> pixels;
                std::uint32_t noise = 12345;
                for (int i = 0; i < width * height; ++i) {
                    noise = noise * 1103515245u + 12345u;
                    for (int b = 0; b < 3; ++b) {
                        // Grey content takes the same eight bits for all three bands, and colour
                        // takes a different byte for each.
                        pixels.push_back(static_cast<unsigned char>(noise >> (grey ? 16 : 8 * b)));
                    }
                }
                const GObjectRef<VipsImage> plain = imageFromPixels(width, height, 3, pixels);
                GObjectRef<VipsImage> image;
                // libvips counts pixels per millimetre and BMP per metre, so these stand for 2835
                // and 11811. They differ so that swapped directions would show in the bytes.
                ASSERT_EQ(
                    vips_copy(plain.get(), image.out(), "xres", 2.835, "yres", 11.811, nullptr), 0);
                // The encoder is only given images it accepts, so this is checked before it is
                // used.
                ASSERT_TRUE(BmpEncoder::accepts(image.get()));
                GObjectRef<VipsTarget> target(vips_target_new_to_memory());
                ASSERT_EQ(BmpEncoder(image.get()).encode(target.get()), Gdiplus::CodecStatus::Ok);
                VipsBlob* blob = nullptr;
                // The property comes with a reference of its own. The bytes are copied out first,
                // then that reference is released.
                g_object_get(target.get(), "blob", &blob, nullptr);
                std::size_t length = 0;
                const auto* data = static_cast<const unsigned char*>(vips_blob_get(blob, &length));
                const std::vector<unsigned char> ours(data, data + length);
                vips_area_unref(VIPS_AREA(blob));

                void* buffer = nullptr;
                std::size_t size = 0;
                ASSERT_EQ(
                    vips_magicksave_buffer(image.get(), &buffer, &size, "format", "bmp3", nullptr),
                    0);
                const auto* theirs = static_cast<const unsigned char*>(buffer);
                if (sameBytes) {
                    EXPECT_TRUE(ours == std::vector<unsigned char>(theirs, theirs + size));
                } else {
                    const GObjectRef<VipsImage> decoded = magickLoad(ours);
                    ASSERT_TRUE(decoded);
                    // ImageMagick may read grey content as one band.
                    std::vector<unsigned char> expected;
                    // With one band decoded, the step of 3 picks one sample for each pixel, which
                    // stands for all three because grey content has them equal. Otherwise every
                    // sample is compared.
                    for (std::size_t i = 0; i < pixels.size();
                         i += decoded.get()->Bands == 1 ? 3 : 1) {
                        expected.push_back(pixels[i]);
                    }
                    EXPECT_TRUE(pixelsOf(decoded.get()) == expected);
                }
                g_free(buffer);
            }
        }
    }
}

// The limits are tested one at a time. At 8192x4097 both sides are within 16000, so it is the
// count of 33562624 pixels that must refuse the image. The last row has the right bands and depth,
// so only its interpretation can.
TEST(BmpEncoder, TakesOnlyThreeEightBitSrgbBandsWithinImageMagicksLimits) {
    expectAccepts(
        {
            {"RGB", 10, 10, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, true},
            {"the widest", 16000, 2, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, true},
            {"too wide", 16001, 2, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, false},
            {"too tall", 2, 16001, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, false},
            {"too many pixels", 8192, 4097, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, false},
            {"grey", 10, 10, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, false},
            {"RGBA", 10, 10, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, false},
            {"16 bits", 10, 10, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, false},
            {"three grey bands", 10, 10, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, false},
        },
        BmpEncoder::accepts);
}

// Copies written through the saver, which flattens alpha onto white and makes three bands
// first, from BMP, JPEG and PNG sources with one to four bands. ImageMagick reads each copy;
// one of the source's size has the pixels ImageMagick reads from the source itself. With
// ImageMagick 6.9.11, each copy is also the file ImageMagick writes for its pixels, byte for
// byte; with another version only the pixels are compared.
TEST(BmpEncoder, CopiesFromEachSourceAreImageMagicksFiles) {
    struct SourceCase {
        const char* ending;
        int bands;
    };
    // JPEG has no alpha and the BMP sources are plain colour, so the sources with two and four
    // bands, which need flattening, are PNG files.
    const SourceCase kSources[] = {{".bmp", 3}, {".jpg", 1}, {".jpg", 3}, {".png", 1},
                                   {".png", 2}, {".png", 3}, {".png", 4}};
    const std::pair<int, int> kSizes[] = {{1, 1}, {7, 5}, {64, 48}, {301, 203}};
    TemporaryTree tree;
    bool sameBytes = false;
    for (const SourceCase& source : kSources) {
        for (const auto& size : kSizes) {
            const std::string name = "source" + std::to_string(source.bands) + "x" +
                                     std::to_string(size.first) + source.ending;
            SCOPED_TRACE(name);
            std::vector<unsigned char> pixels;
            for (int i = 0; i < size.first * size.second * source.bands; ++i) {
                // The cast keeps the lowest 8 bits, and the slow i / 7 term keeps the pattern from
                // simply repeating every 256 samples.
                pixels.push_back(static_cast<unsigned char>(i * 37 + i / 7));
            }
            const GObjectRef<VipsImage> image = imageFromPixels(
                size.first, size.second, source.bands, pixels,
                source.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
            writeImage(image.get(), tree.root() / name, source.ending);
            // What is expected comes from the file as ImageMagick reads it, not from the pixels
            // made above, since JPEG does not keep those exactly.
            const GObjectRef<VipsImage> original =
                magickLoad(bytesOf(readFile(tree.root() / name)));
            ASSERT_TRUE(original);
            const GObjectRef<VipsImage> expected = asBmpCopy(original.get());
            ASSERT_TRUE(expected);
            if (!sameBytes) {
                // Asked only after magickLoad has run, because the version can be told only of a
                // library already loaded. Once 6.9.11 is found it is not asked again.
                const std::string version = loadedImageMagickVersion();
                sameBytes = version.rfind("6.9.11-", 0) == 0;
                if (!sameBytes) {
                    std::cout << "ImageMagick "
                              << (version.empty() ? "of unknown version" : version)
                              << ": BMP copies compared by their pixels, not byte for byte with "
                                 "6.9.11's files\n";
                }
            }
            const auto bitmap = load(tree.root() / name, true);
            ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
            // The source's own size needs no resampling, so its pixels can be compared exactly. At
            // 40x30 the pixels have no such reference, and the size, the bands and, with 6.9.11,
            // the bytes are checked.
            for (const std::pair<int, int>& copySize : {size, std::pair<int, int>(40, 30)}) {
                const fs::path copy = tree.root() / "copy.bmp";
                ASSERT_EQ(drawAndSave(*bitmap, copySize.first, copySize.second, copy, L"BMP"),
                          Gdiplus::Ok);
                const std::vector<unsigned char> written = bytesOf(readFile(copy));
                const GObjectRef<VipsImage> decoded = magickLoad(written);
                ASSERT_TRUE(decoded);
                ASSERT_EQ(decoded.get()->Xsize, copySize.first);
                ASSERT_EQ(decoded.get()->Ysize, copySize.second);
                ASSERT_EQ(decoded.get()->Bands, 3);
                if (copySize == size) {
                    EXPECT_TRUE(pixelsOf(decoded.get()) == pixelsOf(expected.get()))
                        << "the copy's pixels are not the source's";
                }
                if (sameBytes) {
                    void* buffer = nullptr;
                    std::size_t length = 0;
                    // ImageMagick saves again the picture it has just read from the copy. If that
                    // gives the same bytes, the copy is the file ImageMagick itself would have
                    // written for those pixels.
                    ASSERT_EQ(vips_magicksave_buffer(decoded.get(), &buffer, &length, "format",
                                                     "bmp3", nullptr),
                              0);
                    const auto* theirs = static_cast<const unsigned char*>(buffer);
                    EXPECT_TRUE(written == std::vector<unsigned char>(theirs, theirs + length));
                    g_free(buffer);
                }
            }
        }
    }
}

// A BMP copy with a side beyond ImageMagick's 16000 pixels is refused whichever side it is,
// since ImageMagick could not read it back; at the bound it is written and reads back.
TEST(BmpEncoder, RefusesACopyWithASideBeyondImageMagicksBound) {
    TemporaryTree tree;
    writeTestImage(tree.root() / "source.png", 40, 10);
    const auto source = load(tree.root() / "source.png", true);
    ASSERT_EQ(source->GetLastStatus(), Gdiplus::Ok);
    struct SideCase {
        int width, height;
        const char* reason; // empty: written
    };
    // 16001 and 16000 stand on either side of the bound, and each side is tried in turn with the
    // other at 1, so the pixel count plays no part.
    const SideCase cases[] = {
        {65500, 1, "too large: 65500x1 exceeds the BMP side limit of 16000 pixels"},
        {1, 65500, "too large: 1x65500 exceeds the BMP side limit of 16000 pixels"},
        {16001, 1, "too large: 16001x1 exceeds the BMP side limit of 16000 pixels"},
        {16000, 1, ""},
        {1, 16000, ""},
    };
    for (const SideCase& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const fs::path copy = tree.root() / (size + ".bmp");
        // Takes away a reason left by an earlier call, so that the one read after the save belongs
        // to that save.
        Gdiplus::GdipTakeFailureReason();
        const Gdiplus::Status status = drawAndSave(*source, c.width, c.height, copy, L"BMP");
        const std::string reason = Gdiplus::GdipTakeFailureReason();
        if (*c.reason != '\0') {
            EXPECT_EQ(status, Gdiplus::GenericError);
            EXPECT_EQ(reason, c.reason);
            // A refused copy must not leave a file behind, not even an empty one.
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        ASSERT_EQ(status, Gdiplus::Ok);
        const std::string file = readFile(copy);
        // Writing is not enough at the bound: ImageMagick must read the copy back with both sides
        // unchanged.
        const GObjectRef<VipsImage> back =
            magickLoad(std::vector<unsigned char>(file.begin(), file.end()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back.get()->Xsize, c.width);
        EXPECT_EQ(back.get()->Ysize, c.height);
    }
}
