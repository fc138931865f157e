/*
 * Opens a picture file, tells its format from its first bytes and gives out libvips images of it.
 * open() turns away what cannot be read and settles the size, either from a quick header reader or
 * through readHeader(). readHeader() builds the shared header image when it is first needed, so a
 * source opened for its size may not have one until orientation() or load() asks. Until that
 * succeeds the open file is held; afterwards the libvips source, or a BMP's bytes, takes its
 * place. load() then supplies pixels for one draw and reports how much memory the decoder will
 * hold at once.
 */
#include "ImageSource.h"

#include "BmpDecoder.h"
#include "DeclaredLengths.h"
#include "FailureReason.h"
#include "HeaderReaders.h"
#include "ImagingStatus.h"
#include "JpegDecoder.h"
#include "MemoryBudget.h"
#include "PngDecoder.h"
#include "TextCodec.h"
#include "VipsModules.h"

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

namespace Gdiplus {
namespace {

// Strict decoding: a truncated or damaged file fails instead of giving grey rows.
constexpr VipsFailOn strictness = VIPS_FAIL_ON_ERROR;

using SourceLoader = int (*)(VipsSource*, VipsImage**, ...);

// Null for BMP, which readHeader() reads from memory instead; loadFromSource() turns null into a
// failure.
SourceLoader sourceLoaderOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::Jpeg:
        return vips_jpegload_source;
    case ImageFormat::Png:
        return vips_pngload_source;
    case ImageFormat::Gif:
        return vips_gifload_source;
    case ImageFormat::Tiff:
        return vips_tiffload_source;
    case ImageFormat::Webp:
        return vips_webpload_source;
    case ImageFormat::Heif:
        return vips_heifload_source;
    case ImageFormat::Jxl:
        return vips_jxlload_source;
    case ImageFormat::Bmp:
    default:
        return nullptr;
    }
}

// Returns 0 on success, as libvips does. Sequential access means the rows can be read once, from
// top to bottom, so a further draw needs a further load from the same source.
int loadFromSource(ImageFormat format, VipsSource* source, VipsImage** image) {
    // The HEIF and JPEG XL loaders live in modules of libvips, loaded when first needed.
    if (format == ImageFormat::Heif) {
        loadVipsModule("heif");
    } else if (format == ImageFormat::Jxl) {
        loadVipsModule("jxl");
    }
    // The module has to be in by now: libvips looks the loader up by name when the function is
    // called.
    const SourceLoader load = sourceLoaderOf(format);
    const int failed = load == nullptr ? -1
                                       : load(source, image, "fail_on", strictness, "access",
                                              VIPS_ACCESS_SEQUENTIAL, nullptr);
    // libheif reads past the end of the file as it looks for boxes, which libvips notes in
    // its error buffer even when the read succeeds.
    if (failed == 0 && format == ImageFormat::Heif) {
        vips_error_clear();
    }
    return failed;
}

std::string unknownFormatReason(std::string_view head) {
    if (head.empty()) {
        return "not an image: the file is empty";
    }
    const std::string_view other = otherImageFormatOf(head);
    if (!other.empty()) {
        const bool vowel = std::string_view("AEIOU").find(other.front()) != std::string_view::npos;
        return (vowel ? "an " : "a ") + std::string(other) +
               " image, a form this program does not read (it reads JPEG, PNG, GIF, TIFF and BMP)";
    }
    return "not an image: its content is no JPEG, PNG, GIF, TIFF or BMP";
}

// Shared by the whole process and off at the start. Only open() consults it, so sources already
// open keep working when it changes.
std::atomic<bool> addedFormatsRead{false};

} // namespace

void ImageSource::readAddedFormats(bool read) {
    addedFormatsRead = read;
}

// opened is assigned in the last step only, so after a failure the caller's pointer is as it was.
Status ImageSource::open(const WCHAR* filename, HeaderRead headerRead,
                         std::shared_ptr<const ImageSource>& opened) {
    const std::string path = TextCodec::encodeUtf8(filename);
    if (path.empty()) {
        return InvalidParameter;
    }
    auto file = std::make_unique<ReadableFile>();
    if (const int error = file->open(path.c_str()); error != 0) {
        return readFailed(error);
    }
    if (file->kind() == ReadableFile::Kind::Directory) {
        return readFailed(EISDIR);
    }
    if (file->kind() != ReadableFile::Kind::Regular) {
        recordFailureReason("not an image: not a regular file");
        return UnknownImageFormat;
    }
    char head[16];
    const std::int64_t headSize = file->readAt(head, sizeof head, 0);
    if (headSize < 0) {
        return readFailed(errno);
    }
    // Covers just the bytes that were read: a 5-byte file gives a view of 5, and the rest of head
    // is never looked at.
    const std::string_view headBytes(head, static_cast<std::size_t>(headSize));
    const std::optional<ImageFormat> format = imageFormatOf(headBytes);
    // With the switch off, an added format is refused just as an unrecognised one is.
    if (!format || (isAddedFormat(*format) && !addedFormatsRead)) {
        recordFailureReason(unknownFormatReason(headBytes));
        return UnknownImageFormat;
    }

    // Before any library sees the file, so that none allocates for a length it cannot hold.
    if (const std::string damage = DeclaredLengths::damage(*format, *file); !damage.empty()) {
        recordFailureReason("damaged: " + damage);
        return statusFromVipsFailure(VipsFailure::Header);
    }
    std::shared_ptr<ImageSource> image(new ImageSource(*format));
    // Handed over before the size is sought, since both ways of finding it read through this
    // member.
    image->file = std::move(file);
    HeaderSize size{};
    // A vouched size spares building the header image. Any other answer from the quick reader is
    // no failure: the full header read decides.
    if (headerRead == HeaderRead::SizeFirst &&
        HeaderReaders::vouchedSize(*format, *image->file, size) == CodecStatus::Ok) {
        image->imageWidth = size.width;
        image->imageHeight = size.height;
    } else if (const Status status = image->readHeader(); status != Ok) {
        return status;
    } else {
        image->imageWidth = vips_image_get_width(image->header.get());
        image->imageHeight = vips_image_get_height(image->header.get());
    }
    opened = std::move(image);
    return Ok;
}

// Does its work once: after a success, later calls return at the first check.
Status ImageSource::readHeader() const {
    if (header) {
        return Ok;
    }
    if (fileFormat == ImageFormat::Bmp) {
        // The BMP loader takes a memory buffer only; libvips' loaders bound what it holds.
        if (file->size() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            recordFailureReason(
                "too large: a BMP file of " + std::to_string(file->size()) + " bytes, beyond the " +
                std::to_string(std::numeric_limits<int>::max()) + " bytes a BMP may have here");
            return OutOfMemory;
        }
        auto read =
            std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(file->size()));
        const std::int64_t got = file->readAt(read->data(), read->size(), 0);
        if (got < 0) {
            return readFailed(errno);
        }
        // The file may have become shorter since its size was taken; trimming keeps the zero
        // filling from passing as picture data.
        read->resize(static_cast<std::size_t>(got));
        // libvips does not copy a buffer it loads from, so this member keeps the bytes alive for
        // the header image.
        bytes = read;
        // The common forms are read here, their rows when they are drawn; ImageMagick decodes
        // the whole picture of any other while reading the header, so either image serves
        // every later draw as well.
        if (BmpDecoder::decode(read, header) != CodecStatus::Ok &&
            vips_magickload_buffer(read->data(), read->size(), header.out(), "fail_on", strictness,
                                   nullptr) != 0) {
            return statusFromVipsFailure(VipsFailure::Header);
        }
    } else {
        source = GObjectRef<VipsSource>(vips_source_new_from_descriptor(file->descriptor()));
        if (!source) {
            return statusFromVipsFailure(VipsFailure::Resources);
        }
        if (loadFromSource(fileFormat, source.get(), header.out()) != 0) {
            return statusFromVipsFailure(VipsFailure::Header);
        }
    }
    // libvips duplicated the descriptor and a BMP is wholly in memory, so the file can close. It
    // is null from here on, and the check of header at the top keeps later calls from touching it.
    file.reset();
    return Ok;
}

// Gives 0 for an unreadable header, a missing field or a value outside 1 to 8; a stored 9 counts
// as none.
int ImageSource::orientation() const {
    if (readHeader() != Ok) {
        return 0;
    }
    int value = 0;
    if (vips_image_get_typeof(header.get(), VIPS_META_ORIENTATION) == 0 ||
        vips_image_get_int(header.get(), VIPS_META_ORIENTATION, &value) != 0) {
        // Keeps a failed lookup's message from turning up in the reason for some later failure.
        vips_error_clear();
        return 0;
    }
    return value >= 1 && value <= 8 ? value : 0;
}

// shrink matters to JPEG only. wholeImageBytes stays 0 when no whole-picture decode is known of.
Status ImageSource::load(int shrink, GObjectRef<VipsImage>& image,
                         std::size_t& wholeImageBytes) const {
    wholeImageBytes = 0;
    if (const Status status = readHeader(); status != Ok) {
        return status;
    }
    if (fileFormat == ImageFormat::Bmp) {
        image = header;
        return Ok;
    }
    if (fileFormat == ImageFormat::Png &&
        PngDecoder::load(source.get(), image.out(), &wholeImageBytes) == CodecStatus::Ok) {
        // A need above the run's entire budget could never be reserved, however long the wait.
        if (wholeImageBytes <= MemoryBudget::process().total()) {
            return Ok;
        }
        // libvips' loader streams the same pixels.
        image = GObjectRef<VipsImage>();
        // The abandoned decoder's figure must not stand for the loader that replaces it.
        wholeImageBytes = 0;
    }
    if (fileFormat == ImageFormat::Jpeg) {
        const CodecStatus decoded =
            JpegDecoder::load(source.get(), header.get(), shrink, image.out(), &wholeImageBytes);
        if (decoded != CodecStatus::Ok) {
            // Unlike PNG, a JPEG its decoder refuses is not tried again with libvips.
            return statusFromCodec(decoded, VipsFailure::Header);
        }
    } else if (fileFormat != ImageFormat::Png && !headerLoaded.exchange(true)) {
        // The header image is good for one pass over the rows. The exchange gives it to exactly
        // one caller, even among threads; the others load afresh.
        image = header;
    } else if (loadFromSource(fileFormat, source.get(), image.out()) != 0) {
        return statusFromVipsFailure(VipsFailure::Header);
    }
    // The first factor is widened before multiplying, so the products below are not computed in
    // int: a 40000 x 30000 GIF needs 4,800,000,000 bytes, beyond what an int holds. An interlaced
    // 4000 x 3000 PNG with three 8-bit bands needs 36,000,000.
    int interlaced = 0;
    if (fileFormat == ImageFormat::Png && vips_image_get_typeof(header.get(), "interlaced") != 0 &&
        vips_image_get_int(header.get(), "interlaced", &interlaced) == 0 && interlaced != 0) {
        // libvips reads an interlaced PNG whole into memory before the first row.
        wholeImageBytes = static_cast<std::size_t>(width()) * height() *
                          vips_image_get_bands(header.get()) *
                          vips_format_sizeof(vips_image_get_format(header.get()));
    } else if (fileFormat == ImageFormat::Gif) {
        // The GIF decoder draws every frame on a canvas of the whole picture in RGBA.
        wholeImageBytes = static_cast<std::size_t>(width()) * height() * 4;
    } else if (isAddedFormat(fileFormat)) {
        // libwebp, libheif and libjxl decode the whole picture before libvips reads a row.
        wholeImageBytes = static_cast<std::size_t>(width()) * height() *
                          vips_image_get_bands(header.get()) *
                          vips_format_sizeof(vips_image_get_format(header.get()));
    }
    // A JPEG keeps the figure its decoder gave; a TIFF, or a plain PNG read by libvips, leaves
    // with 0.
    return Ok;
}

} // namespace Gdiplus
