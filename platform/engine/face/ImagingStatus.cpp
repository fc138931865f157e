#include "ImagingStatus.h"

#include "FailureReason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <vips/vips.h>

namespace Gdiplus {
namespace {

// A few lines say what failed; the last ones come from the step that gave up.
constexpr std::size_t kLinesKept = 3;

// Each line of libvips' buffer is "domain: text"; the text alone says what failed.
std::string_view textOf(std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos &&
        line.substr(0, colon).find(' ') == std::string_view::npos) {
        line.remove_prefix(colon + 2);
    }
    return line;
}

// libtiff's note of each tag it does not know says nothing of why a file fails.
bool tellsNothing(std::string_view line) {
    return line.find("TIFF_SETGET_UNDEFINED") != std::string_view::npos;
}

// libvips' message: its distinct lines (libvips repeats one for each strip that fails the
// same way), the last few of them joined into one; empty when it gave none.
std::string vipsMessage() {
    std::vector<std::string_view> lines;
    std::string_view text = vips_error_buffer();
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = textOf(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && !tellsNothing(line) &&
            std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(line);
        }
    }
    std::string message;
    for (std::size_t i = lines.size() > kLinesKept ? lines.size() - kLinesKept : 0;
         i < lines.size(); ++i) {
        message.append(message.empty() ? "" : "; ").append(lines[i]);
    }
    return message;
}

Status failedWith(const char* doing, int error) {
    if (error != 0) {
        recordFailureReason(std::string(doing) + std::strerror(error));
    }
    return statusFromErrno(error);
}

} // namespace

Status statusFromErrno(int error) {
    switch (error) {
    case 0:
        return Ok;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return AccessDenied;
    case ENOMEM:
        return OutOfMemory;
    case EINVAL:
    case ENAMETOOLONG:
        return InvalidParameter;
    default:
        // Disk full, file too large, quota, I/O errors: the system call itself failed.
        return Win32Error;
    }
}

Status readFailed(int error) {
    return failedWith("cannot be read: ", error);
}

Status writeFailed(int error) {
    return failedWith("cannot be written: ", error);
}

Status statusFromVipsFailure(VipsFailure failure) {
    std::string message = vipsMessage();
    vips_error_clear();
    if (message.empty()) {
        message = takeDecoderWarnings();
    }
    if (message.empty()) {
        message = "the picture cannot be decoded whole";
    }
    switch (failure) {
    case VipsFailure::Header:
    case VipsFailure::Encode:
        recordFailureReasonUnlessGiven("damaged: " + message);
        break;
    case VipsFailure::Pipeline:
        recordFailureReasonUnlessGiven("cannot be converted: " + message);
        break;
    case VipsFailure::Resources:
    default:
        recordFailureReasonUnlessGiven("cannot be read: " + message);
        break;
    }
    switch (failure) {
    case VipsFailure::Header:
        // The platform reports data it cannot decode as OutOfMemory.
        return OutOfMemory;
    case VipsFailure::Resources:
        return OutOfMemory;
    case VipsFailure::Pipeline:
    case VipsFailure::Encode:
    default:
        return GenericError;
    }
}

Status statusFromCodec(CodecStatus status, VipsFailure step) {
    switch (status) {
    case CodecStatus::Ok:
        return Ok;
    case CodecStatus::NotThisFormat:
        recordFailureReasonUnlessGiven("not an image: its content is not of the format it seemed");
        return UnknownImageFormat;
    case CodecStatus::Declined:
        recordFailureReasonUnlessGiven("a form of its format this program does not read");
        return UnknownImageFormat;
    case CodecStatus::TooLarge:
        vips_error_clear();
        recordFailureReasonUnlessGiven("too large: the picture needs more memory than is kept");
        // As the platform reports the step's other failures.
        return step == VipsFailure::Header || step == VipsFailure::Resources ? OutOfMemory
                                                                             : GenericError;
    case CodecStatus::CannotWrite:
        return statusFromVipsFailure(VipsFailure::Encode);
    case CodecStatus::Damaged:
    default:
        return statusFromVipsFailure(step);
    }
}

} // namespace Gdiplus
