// Small image fixtures made with libvips, and reading written copies back: the format by
// the file's first bytes, and the stored size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct ImageInfo {
    // "BMP", "PNG", "GIF", "JPEG", "TIFF", "WEBP", "AVIF", "HEIF", "JXL", or "" for anything
    // else
    std::string format;
    int width = 0;
    int height = 0;
    int bands = 0;
    int orientation = 0; // the orientation tag, 0 when there is none
};

// libvips' metadata fields of a picture, each empty for none.
struct TestMetadata {
    std::string exif; // with the "Exif" header
    std::string xmp;
    std::string iptc;      // in the form the format's saver writes (JPEG: a Photoshop block)
    std::string thumbnail; // a JPEG thumbnail the EXIF block carries
};

// Writes a colour gradient of width x height in the format named by the file's ending
// (.jpg .jpeg .png .gif .tif .tiff .bmp .webp .avif .heic .heif .jxl, any case; .heic and
// .heif HEVC-coded), optionally with an alpha channel and an orientation tag (JPEG, PNG,
// TIFF and WebP; 0 for none), and the metadata fields given, which the format's saver
// writes as it does.
void writeTestImage(const std::filesystem::path& path, int width, int height, bool alpha = false,
                    int orientation = 0, const TestMetadata& metadata = {});

// A photo's metadata: EXIF with camera TavroCam, model T1, a date, copyright "A. Photographer"
// and a GPS position (N 48 51 30, E 2 21 0); XMP with dc:rights, exif:GPSLatitude,
// photoshop:City "Lutetia", exif:PixelXDimension, tiff:ImageWidth and an
// Iptc4xmpExt:LocationShown structure; IPTC with copyright (2:116) and city (2:90), as a
// Photoshop block for photoBlocks(true) and bare records otherwise.
TestMetadata photoMetadata(bool photoshopIptc);

// A folder laid out as the shared image corpus, made once for the test program with
// writeTestImage: MANIFEST.tsv lists, under the suite "fixtures", JPEG, PNG, GIF, TIFF and
// BMP files of a few sizes, with and without alpha, and JPEG, PNG and TIFF files with each
// orientation 1 to 8, all of which must load at their listed size.
const std::filesystem::path& fixtureCorpus();

// The picture of a HEIF file turned by its own rotation property: a counter-clockwise
// turn of quarter turns (1 to 3), as the file's primary item is given one more property.
std::string heifTurned(const std::string& heif, int quarterTurns);

// Format by magic bytes; size and bands from the header. format "" when unreadable.
ImageInfo readImageInfo(const std::filesystem::path& path);
std::string formatByMagic(const std::filesystem::path& path);

// True when every pixel of the file decodes without a warning of truncation or damage.
bool decodesFully(const std::filesystem::path& path);

// One PNG chunk: its length, type, data and CRC.
std::string pngChunk(const std::string& type, const std::string& data);

// A PNG whose header claims width x height RGB pixels, followed by a token of data.
std::string pngClaiming(std::uint32_t width, std::uint32_t height);
