/*
 * Opens an image file, tells its format from its first bytes and reads its header with the
 * matching libvips loader. open() hands the object out only when every step has succeeded. load()
 * then builds a new image from the kept source for each call, except for BMP, whose header image
 * already holds the picture. The file's own descriptor lasts only as long as open(); after that
 * the object lives on its libvips source or its byte buffer.
 */
#include "ImageSource.h"

#include "ImagingStatus.h"
#include "JpegDecoder.h"
#include "TextCodec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace Gdiplus {
namespace {

// Closes a descriptor when the opening step ends; libvips keeps its own duplicate.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        // A failed open is held as -1, so open() can return early from any step without a special
        // case.
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// A head shorter than a signature cannot match it, so an empty file has no format, while BMP needs
// just two bytes.
std::optional<ImageFormat> formatOf(std::string_view head) {
    auto startsWith = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    using namespace std::string_view_literals;
    if (startsWith("\xFF\xD8\xFF"sv)) {
        return ImageFormat::Jpeg;
    }
    if (startsWith("\x89PNG\r\n\x1A\n"sv)) {
        return ImageFormat::Png;
    }
    if (startsWith("GIF87a"sv) || startsWith("GIF89a"sv)) {
        return ImageFormat::Gif;
    }
    if (startsWith("II*\0"sv) || startsWith("MM\0*"sv) || startsWith("II+\0"sv) ||
        startsWith("MM\0+"sv)) {
        return ImageFormat::Tiff;
    }
    if (startsWith("BM"sv)) {
        return ImageFormat::Bmp;
    }
    return std::nullopt;
}

// Reads up to size bytes from offset; the count read, or -1 with errno set.
ssize_t readAt(int fd, void* buffer, std::size_t size, off_t offset) {
    // pread may give less than asked, hence the loop, and it leaves the file position alone, which
    // libvips' duplicate descriptor shares. Asking for 8 bytes of a 5-byte file reads 5, then 0,
    // and returns 5.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, static_cast<char*>(buffer) + done, size - done, offset + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        // The end of the file is no error; the caller sees it as a short count.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Strict decoding: a truncated or damaged file fails instead of giving grey rows.
constexpr VipsFailOn strictness = VIPS_FAIL_ON_ERROR;

// BMP has no source loader here and gives -1; open() and load() both handle it before they would
// get this far.
int loadFromSource(ImageFormat format, VipsSource* source, VipsImage** image) {
    switch (format) {
    case ImageFormat::Jpeg:
        // Sequential access lets rows be decoded as they are used instead of keeping the whole
        // picture, but allows only one pass from top to bottom. That is why load() opens a new
        // image each time.
        return vips_jpegload_source(source, image, "fail_on", strictness, "access",
                                    VIPS_ACCESS_SEQUENTIAL, nullptr);
    case ImageFormat::Png:
        return vips_pngload_source(source, image, "fail_on", strictness, "access",
                                   VIPS_ACCESS_SEQUENTIAL, nullptr);
    case ImageFormat::Gif:
        return vips_gifload_source(source, image, "fail_on", strictness, "access",
                                   VIPS_ACCESS_SEQUENTIAL, nullptr);
    case ImageFormat::Tiff:
        return vips_tiffload_source(source, image, "fail_on", strictness, "access",
                                    VIPS_ACCESS_SEQUENTIAL, nullptr);
    case ImageFormat::Bmp:
    default:
        return -1;
    }
}

} // namespace

Status ImageSource::open(const WCHAR* filename, std::shared_ptr<const ImageSource>& opened) {
    const std::string path = TextCodec::encodeUtf8(filename);
    if (path.empty()) {
        return InvalidParameter;
    }
    // Non-blocking, so that a FIFO of that name cannot hold the run up.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return statusFromErrno(errno);
    }
    struct stat status;
    // Asking the open descriptor, not the path, makes sure that the file checked is the file read.
    if (::fstat(file.get(), &status) != 0) {
        return statusFromErrno(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return statusFromErrno(EISDIR);
    }
    // Devices, sockets and FIFOs end here, before anything is read from them.
    if (!S_ISREG(status.st_mode)) {
        return UnknownImageFormat;
    }
    // Eight bytes hold the longest signature, PNG's.
    char head[8];
    const ssize_t headSize = readAt(file.get(), head, sizeof head, 0);
    if (headSize < 0) {
        return statusFromErrno(errno);
    }
    const std::optional<ImageFormat> format =
        formatOf(std::string_view(head, static_cast<std::size_t>(headSize)));
    if (!format) {
        return UnknownImageFormat;
    }

    std::shared_ptr<ImageSource> image(new ImageSource(*format));
    if (*format == ImageFormat::Bmp) {
        // The BMP loader takes a memory buffer only; libvips' loaders bound what it holds.
        if (status.st_size > std::numeric_limits<int>::max()) {
            return OutOfMemory;
        }
        // The bytes stay in the object because libvips reads the buffer in place and does not own
        // it.
        image->bytes.resize(static_cast<std::size_t>(status.st_size));
        const ssize_t got = readAt(file.get(), image->bytes.data(), image->bytes.size(), 0);
        if (got < 0) {
            return statusFromErrno(errno);
        }
        // The file may have shrunk since fstat, so the buffer is cut to what was really read;
        // growth after fstat is not read.
        image->bytes.resize(static_cast<std::size_t>(got));
        // ImageMagick decodes the whole picture while reading the header, so this image
        // serves every later draw as well.
        if (vips_magickload_buffer(image->bytes.data(), image->bytes.size(), image->header.out(),
                                   "fail_on", strictness, nullptr) != 0) {
            return statusFromVipsFailure(VipsFailure::Header);
        }
    } else {
        image->source = GObjectRef<VipsSource>(vips_source_new_from_descriptor(file.get()));
        if (!image->source) {
            return statusFromVipsFailure(VipsFailure::Resources);
        }
        if (loadFromSource(*format, image->source.get(), image->header.out()) != 0) {
            return statusFromVipsFailure(VipsFailure::Header);
        }
    }
    // Assigned last, so a failure leaves the caller's pointer as it was.
    opened = std::move(image);
    return Ok;
}

int ImageSource::orientation() const {
    int value = 0;
    // Looking for the field first keeps a picture without orientation from raising a libvips
    // error.
    if (vips_image_get_typeof(header.get(), VIPS_META_ORIENTATION) == 0 ||
        vips_image_get_int(header.get(), VIPS_META_ORIENTATION, &value) != 0) {
        vips_error_clear();
        return 0;
    }
    // Values outside the defined range count as no orientation: 6 stays 6, while 9 becomes 0.
    return value >= 1 && value <= 8 ? value : 0;
}

Status ImageSource::load(int shrink, GObjectRef<VipsImage>& image,
                         std::size_t& wholeImageBytes) const {
    // Stays 0 unless the decoder has to hold the whole picture in memory; it is the size of that
    // hold in bytes.
    wholeImageBytes = 0;
    if (fileFormat == ImageFormat::Bmp) {
        // No new decoding is needed, and shrink has no effect here.
        image = header;
        return Ok;
    }
    // Only the JPEG decoder is given shrink; the other formats come at full size.
    const int failed =
        fileFormat == ImageFormat::Jpeg
            ? JpegDecoder::load(source.get(), header.get(), shrink, image.out(), &wholeImageBytes)
            : loadFromSource(fileFormat, source.get(), image.out());
    if (failed != 0) {
        return statusFromVipsFailure(VipsFailure::Header);
    }
    // The sizes below are widened to size_t before multiplying, so that large pictures do not
    // overflow int. At 4000 by 3000, an interlaced PNG with 3 bands of 8 bits gives 36,000,000
    // bytes and a GIF 48,000,000. A JPEG keeps the figure its decoder set.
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
    }
    return Ok;
}

} // namespace Gdiplus
