#include "TestImages.h"

#include "GdiplusFlat.h"
#include "ImageFormat.h"
#include "TemporaryTree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <libdeflate.h>
#include <libexif/exif-data.h>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <vips/vips.h>

namespace {

std::string lowerEnding(const std::filesystem::path& path) {
    std::string ending = path.extension().string();
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

} // namespace

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian(crcOf(type + data));
}

std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    const std::string header =
        bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
           pngChunk("IEND", "");
}

namespace {

void setExifEntry(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format,
                  unsigned long components, const std::string& bytes) {
    ExifEntry* entry = exif_entry_new();
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    entry->size = static_cast<unsigned>(bytes.size());
    entry->data = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(entry->data, bytes.data(), bytes.size());
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_unref(entry);
}

void setExifText(ExifData* data, ExifIfd ifd, ExifTag tag, const std::string& text) {
    setExifEntry(data, ifd, tag, EXIF_FORMAT_ASCII, text.size() + 1, text + '\0');
}

std::string rationals(std::initializer_list<std::uint32_t> parts) {
    std::string bytes;
    for (const std::uint32_t part : parts) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((part >> shift) & 0xff));
        }
    }
    return bytes;
}

std::string iptcRecord(int dataset, const std::string& value) {
    std::string record = {0x1c, 2, static_cast<char>(dataset), 0, static_cast<char>(value.size())};
    return record + value;
}

} // namespace

TestMetadata photoMetadata(bool photoshopIptc) {
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    setExifText(data, EXIF_IFD_0, EXIF_TAG_MAKE, "TavroCam");
    setExifText(data, EXIF_IFD_0, EXIF_TAG_MODEL, "T1");
    setExifText(data, EXIF_IFD_0, EXIF_TAG_COPYRIGHT, "A. Photographer");
    setExifText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:05:06 07:08:09");
    setExifText(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), "N");
    setExifEntry(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE),
                 EXIF_FORMAT_RATIONAL, 3, rationals({48, 1, 51, 1, 30, 1}));
    setExifText(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), "E");
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &saved, &size);
    exif_data_unref(data);
    TestMetadata metadata;
    metadata.exif.assign(reinterpret_cast<const char*>(saved), size);
    std::free(saved);
    metadata.xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
        "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
        "xmlns:Iptc4xmpExt='http://iptc.org/std/Iptc4xmpExt/2008-02-29/' "
        "exif:GPSLatitude='48,51.5N' photoshop:City=\"Lutetia\" exif:PixelXDimension='4000'>"
        "<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>A. Photographer</rdf:li></rdf:Alt>"
        "</dc:rights><tiff:ImageWidth>4000</tiff:ImageWidth>"
        "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType='Resource'>"
        "<Iptc4xmpExt:City>Lutetia</Iptc4xmpExt:City></rdf:li></rdf:Bag>"
        "</Iptc4xmpExt:LocationShown></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string records = iptcRecord(116, "A. Photographer") + iptcRecord(90, "Lutetia");
    if (photoshopIptc) {
        metadata.iptc = std::string("Photoshop 3.0\0"
                                    "8BIM\x04\x04\0\0\0\0\0",
                                    25);
        metadata.iptc.push_back(static_cast<char>(records.size()));
        metadata.iptc += records;
        if (records.size() % 2 != 0) {
            metadata.iptc.push_back('\0');
        }
    } else {
        metadata.iptc = records;
    }
    return metadata;
}

void writeTestImage(const std::filesystem::path& path, int width, int height, bool alpha,
                    int orientation, const TestMetadata& metadata) {
    const int bands = alpha ? 4 : 3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * bands];
            p[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
            p[2] = 128;
            if (alpha) {
                p[3] = static_cast<unsigned char>((x + y) % 2 == 0 ? 255 : 128);
            }
        }
    }
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height,
                                                  bands, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        throw std::runtime_error("cannot make a test image");
    }
    const std::string ending = lowerEnding(path);
    if (orientation != 0) {
        vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {VIPS_META_EXIF_NAME, &metadata.exif},
        {VIPS_META_XMP_NAME, &metadata.xmp},
        {VIPS_META_IPTC_NAME, &metadata.iptc},
        {"jpeg-thumbnail-data", &metadata.thumbnail},
    };
    for (const auto& [name, value] : fields) {
        if (!value->empty()) {
            vips_image_set_blob_copy(image, name, value->data(), value->size());
        }
    }
    if (orientation != 0 && ending == ".png") {
        // The PNG saver writes an EXIF block only when given one: the JPEG saver's.
        void* jpeg = nullptr;
        size_t jpegLength = 0;
        VipsImage* tagged = nullptr;
        const void* exif = nullptr;
        size_t exifLength = 0;
        const bool made =
            vips_jpegsave_buffer(image, &jpeg, &jpegLength, nullptr) == 0 &&
            (tagged = vips_image_new_from_buffer(jpeg, jpegLength, "", nullptr)) != nullptr &&
            vips_image_get_blob(tagged, VIPS_META_EXIF_NAME, &exif, &exifLength) == 0;
        if (made) {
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
    } else if (ending == ".webp") {
        failed = vips_webpsave_buffer(image, &buffer, &length, nullptr);
    } else if (ending == ".avif" || ending == ".heic" || ending == ".heif") {
        failed = vips_heifsave_buffer(image, &buffer, &length, "compression",
                                      ending == ".avif" ? VIPS_FOREIGN_HEIF_COMPRESSION_AV1
                                                        : VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                                      nullptr);
    } else if (ending == ".jxl") {
        failed = vips_jxlsave_buffer(image, &buffer, &length, nullptr);
    } else {
        failed = -1;
    }
    g_object_unref(image);
    if (failed != 0) {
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

std::string heifTurned(const std::string& heif, int quarterTurns) {
    const auto big32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(heif[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(heif[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(heif[at + 2])) << 8 |
               static_cast<unsigned char>(heif[at + 3]);
    };
    // The boxes of interest by their offsets: meta's children and those of iprp.
    std::map<std::string, std::size_t> at;
    const auto scan = [&](std::size_t from, std::size_t end) {
        while (from + 8 <= end) {
            at.emplace(heif.substr(from + 4, 4), from);
            from += big32(from);
        }
    };
    scan(0, heif.size());
    if (!at.count("meta") || !at.count("mdat")) {
        throw std::runtime_error("no meta or mdat box");
    }
    scan(at["meta"] + 12, at["meta"] + big32(at["meta"]));
    scan(at["iprp"] + 8, at["iprp"] + big32(at["iprp"]));
    if (!at.count("ipco") || !at.count("ipma") || !at.count("pitm") || !at.count("iloc") ||
        at["mdat"] < at["meta"] || at["iprp"] < at["iloc"]) {
        throw std::runtime_error("not laid out as libheif writes it");
    }
    // pitm version 0: a 16-bit item; ipma version 0 without flags: 16-bit items and
    // 7-bit property indexes; iloc version 0 or 1 with 4-byte offsets and lengths.
    const std::uint32_t primary = big32(at["pitm"] + 10) & 0xFFFF;
    std::size_t property = 0;
    for (std::size_t box = at["ipco"] + 8; box < at["ipco"] + big32(at["ipco"]);
         box += big32(box)) {
        ++property;
    }
    const std::string irot = std::string("\0\0\0\x09irot", 8) + static_cast<char>(quarterTurns);
    std::string out = heif;
    // The association goes in first, as it lies after the property boxes.
    std::size_t entry = at["ipma"] + 16;
    std::uint32_t entries = big32(at["ipma"] + 12);
    for (; entries > 0; --entries) {
        const std::uint32_t item = big32(entry) >> 16;
        const auto count = static_cast<unsigned char>(out[entry + 2]);
        if (item == primary) {
            out[entry + 2] = static_cast<char>(count + 1);
            out.insert(entry + 3 + count, 1, static_cast<char>(0x80 | (property + 1)));
            break;
        }
        entry += 3 + count;
    }
    if (entries == 0) {
        throw std::runtime_error("the primary item has no properties");
    }
    out.insert(at["ipco"] + big32(at["ipco"]), irot);
    const auto grow = [&](std::size_t box, std::uint32_t by) {
        std::uint32_t length = by;
        for (int i = 0; i < 4; ++i) {
            length += static_cast<std::uint32_t>(static_cast<unsigned char>(out[box + i]))
                      << (24 - 8 * i);
        }
        for (int i = 0; i < 4; ++i) {
            out[box + i] = static_cast<char>(length >> (24 - 8 * i));
        }
    };
    const auto added = static_cast<std::uint32_t>(irot.size() + 1);
    grow(at["meta"], added);
    grow(at["iprp"], added);
    grow(at["ipco"], static_cast<std::uint32_t>(irot.size()));
    // ipma lies after ipco: its offset has moved by the rotation box.
    grow(at["ipma"] + irot.size(), 1);
    // The offsets in the file of items stored in mdat move by what meta grew: the base
    // offset of each such item where there is one, else each of its extents'.
    const std::size_t iloc = at["iloc"];
    const auto sizes = static_cast<unsigned char>(heif[iloc + 12]);
    const auto baseSize = static_cast<unsigned char>(heif[iloc + 13]) >> 4;
    const int version = heif[iloc + 8];
    if (version > 1 || sizes != 0x44 || (baseSize != 0 && baseSize != 4) ||
        (static_cast<unsigned char>(heif[iloc + 13]) & 0xF) != 0) {
        throw std::runtime_error("an iloc box of another layout");
    }
    const auto shift = [&](std::size_t field) {
        const std::uint32_t offset = big32(field) + added;
        for (int i = 0; i < 4; ++i) {
            out[field + i] = static_cast<char>(offset >> (24 - 8 * i));
        }
    };
    std::size_t item = iloc + 16;
    for (std::uint32_t items = big32(iloc + 12) & 0xFFFF; items > 0; --items) {
        // Version 1 names the construction method of each item: 0 for an offset in the file.
        const bool inFile = version == 0 || (big32(item) & 0xF) == 0;
        const std::size_t base = item + (version == 0 ? 4 : 6);
        const std::uint32_t extents = big32(base + baseSize - 2) & 0xFFFF;
        std::size_t extent = base + baseSize + 2;
        if (inFile && baseSize == 4) {
            shift(base);
        }
        for (std::uint32_t e = 0; e < extents; ++e, extent += 8) {
            if (inFile && baseSize == 0) {
                shift(extent);
            }
        }
        item = extent;
    }
    return out;
}

std::string formatByMagic(const std::filesystem::path& path) {
    const std::string head = readFile(path).substr(0, 16);
    const std::optional<Gdiplus::ImageFormat> format = Gdiplus::imageFormatOf(head);
    if (!format) {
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
    case Gdiplus::ImageFormat::Webp:
        return "WEBP";
    case Gdiplus::ImageFormat::Heif:
        return head.compare(8, 3, "avi") == 0 ? "AVIF" : "HEIF";
    case Gdiplus::ImageFormat::Jxl:
        return "JXL";
    case Gdiplus::ImageFormat::Bmp:
    default:
        return "BMP";
    }
}

ImageInfo readImageInfo(const std::filesystem::path& path) {
    ImageInfo info;
    info.format = formatByMagic(path);
    if (info.format.empty()) {
        return info;
    }
    const std::string bytes = readFile(path);
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr) {
        vips_error_clear();
        info.format.clear();
        return info;
    }
    info.width = vips_image_get_width(image);
    info.height = vips_image_get_height(image);
    info.bands = vips_image_get_bands(image);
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
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                                  VIPS_FAIL_ON_TRUNCATED, nullptr);
    double average = 0;
    const bool decoded = image != nullptr && vips_avg(image, &average, nullptr) == 0;
    if (image != nullptr) {
        g_object_unref(image);
    }
    vips_error_clear();
    return decoded;
}

const std::filesystem::path& fixtureCorpus() {
    static const std::unique_ptr<TemporaryTree> tree = [] {
        auto made = std::make_unique<TemporaryTree>();
        const std::filesystem::path suite = made->root() / "fixtures";
        std::filesystem::create_directories(suite);
        std::ofstream manifest(made->root() / "MANIFEST.tsv");
        manifest << "path\tformat\texpected\twidth\theight\tsize_source\n";
        const auto add = [&](const std::string& name, const char* format, int width, int height,
                             bool alpha, int orientation) {
            writeTestImage(suite / name, width, height, alpha, orientation);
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
                add("plain" + std::to_string(index++) + form.ending, form.format, size.first,
                    size.second, form.alpha, 0);
            }
        }
        for (int orientation = 1; orientation <= 8; ++orientation) {
            for (const auto& form : {kForms[0], kForms[1], kForms[4]}) {
                add("turned" + std::to_string(orientation) + form.ending, form.format, 48, 32,
                    false, orientation);
            }
        }
        return made;
    }();
    return tree->root();
}
