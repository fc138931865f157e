/*
 * Makes image files for tests and inspects image files afterwards. Pictures are encoded by libvips
 * in memory and then written out, while the PNG with a claimed size is put together byte by byte
 * without libvips. Reading back goes in steps of rising cost: the first bytes name the format,
 * opening the file gives the header's values, and averaging the pixels forces a full decode.
 * fixtureCorpus combines the writer with a manifest in the layout that readCorpusManifest parses.
 */
#include "TestImages.h"

#include "ImageFormat.h"
#include "TemporaryTree.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <vips/vips.h>

namespace {

std::string lowerEnding(const std::filesystem::path& path) {
    std::string ending = path.extension().string();
    // tolower is undefined for negative values other than EOF, so each character goes in as
    // unsigned char.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

// Most significant byte first, as PNG stores its integers: 300 gives the bytes 00 00 01 2C.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

} // namespace

// The length counts the data alone, while the CRC covers type and data but not the length. A chunk
// without data, such as IEND, is therefore 12 bytes long.
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian(crcOf(type + data));
}

// The result is 65 bytes long whatever size is claimed, so a huge picture can be announced without
// allocating its pixels. The string lengths are given explicitly because the literals contain zero
// bytes, at which a plain conversion would stop.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    const std::string header =
        bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
           pngChunk("IEND", "");
}

void writeTestImage(const std::filesystem::path& path, int width, int height, bool alpha,
                    int orientation) {
    const int bands = alpha ? 4 : 3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * bands];
            // Runs from 0 at the left edge to 255 at the right: with width 17, x = 8 gives 2040 /
            // 16 = 127 and x = 16 gives 255. The max keeps a picture one pixel wide from dividing
            // by zero.
            p[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
            p[2] = 128;
            if (alpha) {
                // A checkerboard of opaque and half-transparent pixels, so neighbours differ in
                // alpha.
                p[3] = static_cast<unsigned char>((x + y) % 2 == 0 ? 255 : 128);
            }
        }
    }
    // libvips refers to this memory without copying it, so pixels must outlive image.
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height,
                                                  bands, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        throw std::runtime_error("cannot make a test image");
    }
    const std::string ending = lowerEnding(path);
    if (orientation != 0) {
        vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    }
    if (orientation != 0 && ending == ".png") {
        // The PNG saver writes an EXIF block only when given one: the JPEG saver's.
        void* jpeg = nullptr;
        size_t jpegLength = 0;
        VipsImage* tagged = nullptr;
        const void* exif = nullptr;
        size_t exifLength = 0;
        // Each step runs only if the one before succeeded: encode a JPEG, which carries the
        // orientation in its EXIF block, open it again, then fetch that block. After a failure
        // tagged may still be null, hence the check before its release.
        const bool made =
            vips_jpegsave_buffer(image, &jpeg, &jpegLength, nullptr) == 0 &&
            (tagged = vips_image_new_from_buffer(jpeg, jpegLength, "", nullptr)) != nullptr &&
            vips_image_get_blob(tagged, VIPS_META_EXIF_NAME, &exif, &exifLength) == 0;
        if (made) {
            // The block belongs to tagged, so it is copied before tagged is released. The JPEG
            // bytes are freed last, since tagged reads from them.
            vips_image_set_blob_copy(image, VIPS_META_EXIF_NAME, exif, exifLength);
        }
        if (tagged != nullptr) {
            g_object_unref(tagged);
        }
        g_free(jpeg);
        if (!made) {
            g_object_unref(image);
            vips_error_clear();
            throw std::runtime_error("cannot make an EXIF block");
        }
    }
    void* buffer = nullptr;
    size_t length = 0;
    int failed = 0;
    if (ending == ".jpg" || ending == ".jpeg") {
        failed = vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr);
    } else if (ending == ".png") {
        failed = vips_pngsave_buffer(image, &buffer, &length, nullptr);
    } else if (ending == ".gif") {
        failed = vips_gifsave_buffer(image, &buffer, &length, nullptr);
    } else if (ending == ".tif" || ending == ".tiff") {
        failed = vips_tiffsave_buffer(image, &buffer, &length, nullptr);
    } else if (ending == ".bmp") {
        failed = vips_magicksave_buffer(image, &buffer, &length, "format", "bmp3", nullptr);
    } else {
        // An ending without a saver here takes the same path as a failed encoding and throws
        // below, before any file is created.
        failed = -1;
    }
    // Released before the result is checked, so that success and failure share this one release.
    g_object_unref(image);
    if (failed != 0) {
        // libvips collects its messages in one buffer for the process; clearing it keeps this
        // failure out of later reports.
        vips_error_clear();
        throw std::runtime_error("cannot encode a test image as " + ending);
    }
    std::filesystem::create_directories(path.parent_path());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        g_free(buffer);
        throw std::runtime_error("cannot write " + path.string());
    }
    std::fwrite(buffer, 1, length, out);
    std::fclose(out);
    g_free(buffer);
}

// Tries the formats imageFormatOf recognises first, then a few more signatures. A missing, empty
// or unknown file gives "".
std::string formatByMagic(const std::filesystem::path& path) {
    const std::optional<Gdiplus::ImageFormat> format =
        Gdiplus::imageFormatOf(readFile(path).substr(0, 8));
    if (!format) {
        // Formats the engine writes but does not read.
        const std::string head = readFile(path).substr(0, 12);
        // The size test comes first because compare throws when its start lies beyond the end of a
        // short file. Bytes 4 to 7 hold the RIFF length, which varies, so they are not compared.
        if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 &&
            head.compare(8, 4, "WEBP") == 0) {
            return "WEBP";
        }
        if (head.size() == 12 && head.compare(4, 8, "ftypavif") == 0) {
            return "AVIF";
        }
        if (head.compare(0, 2, "\xFF\x0A") == 0) {
            return "JXL";
        }
        return "";
    }
    switch (*format) {
    case Gdiplus::ImageFormat::Jpeg:
        return "JPEG";
    case Gdiplus::ImageFormat::Png:
        return "PNG";
    case Gdiplus::ImageFormat::Gif:
        return "GIF";
    case Gdiplus::ImageFormat::Tiff:
        return "TIFF";
    case Gdiplus::ImageFormat::Bmp:
    default:
        return "BMP";
    }
}

// Opening decodes the header and leaves the pixels for later, so damage further on can go
// unnoticed here; decodesFully finds out about that. Width and height are as stored, with no
// orientation applied. If libvips cannot open the file, format is cleared and the numbers stay 0.
ImageInfo readImageInfo(const std::filesystem::path& path) {
    ImageInfo info;
    info.format = formatByMagic(path);
    if (info.format.empty()) {
        return info;
    }
    const std::string bytes = readFile(path);
    // The image reads from bytes without a copy, so bytes has to stay alive until the unref.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr) {
        vips_error_clear();
        info.format.clear();
        return info;
    }
    info.width = vips_image_get_width(image);
    info.height = vips_image_get_height(image);
    info.bands = vips_image_get_bands(image);
    // Asking for the type first avoids an error for a picture that simply has no orientation
    // field.
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &info.orientation) != 0) {
        vips_error_clear();
        info.orientation = 0;
    }
    g_object_unref(image);
    return info;
}

bool decodesFully(const std::filesystem::path& path) {
    if (formatByMagic(path).empty()) {
        return false;
    }
    const std::string bytes = readFile(path);
    // With fail_on set, a loader reports a truncated file as an error where it might otherwise
    // fill in the missing pixels.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                                  VIPS_FAIL_ON_TRUNCATED, nullptr);
    double average = 0;
    // The average itself is not used: computing it makes libvips decode every pixel.
    const bool decoded = image != nullptr && vips_avg(image, &average, nullptr) == 0;
    if (image != nullptr) {
        g_object_unref(image);
    }
    vips_error_clear();
    return decoded;
}

const std::filesystem::path& fixtureCorpus() {
    // Built on the first call and kept until the process exits, when the tree's destructor removes
    // the folder; the returned reference stays valid until then. An exception while building
    // leaves the static unset, so the next call tries again.
    static const std::unique_ptr<TemporaryTree> tree = [] {
        auto made = std::make_unique<TemporaryTree>();
        const std::filesystem::path suite = made->root() / "fixtures";
        std::filesystem::create_directories(suite);
        std::ofstream manifest(made->root() / "MANIFEST.tsv");
        manifest << "path\tformat\texpected\twidth\theight\tsize_source\n";
        const auto add = [&](const std::string& name, const char* format, int width, int height,
                             bool alpha, int orientation) {
            writeTestImage(suite / name, width, height, alpha, orientation);
            // The columns must stay in the order readCorpusManifest expects, path to height first.
            // The size is the stored one, before any turn.
            manifest << "fixtures/" << name << '\t' << format << "\tload\t" << width << '\t'
                     << height << "\tgenerator\n";
        };
        const struct {
            const char* ending;
            const char* format;
            bool alpha;
        } kForms[] = {{".jpg", "jpeg", false}, {".png", "png", false},  {".png", "png", true},
                      {".gif", "gif", false},  {".tif", "tiff", false}, {".tif", "tiff", true},
                      {".bmp", "bmp", false}};
        const std::pair<int, int> kSizes[] = {{1, 1}, {17, 9}, {160, 120}};
        int index = 0;
        for (const auto& form : kForms) {
            for (const auto& size : kSizes) {
                // The running index keeps names apart where two forms share an ending: 7 forms in
                // 3 sizes give plain0.jpg to plain20.bmp.
                add("plain" + std::to_string(index++) + form.ending, form.format, size.first,
                    size.second, form.alpha, 0);
            }
        }
        for (int orientation = 1; orientation <= 8; ++orientation) {
            // The JPEG, PNG and TIFF forms without alpha, picked by position, so reordering kForms
            // changes which formats are tagged. At 48 x 32 the sides differ, which makes swapped
            // width and height visible.
            for (const auto& form : {kForms[0], kForms[1], kForms[4]}) {
                add("turned" + std::to_string(orientation) + form.ending, form.format, 48, 32,
                    false, orientation);
            }
        }
        return made;
    }();
    return tree->root();
}
