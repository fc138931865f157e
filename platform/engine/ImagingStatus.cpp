#include "ImagingStatus.h"

#include "FailureReason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vips/vips.h>

namespace Gdiplus {
namespace {

// Each line of libvips' buffer is "domain: text"; the text alone says what failed.
void appendLine(std::string& message, std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos &&
        line.substr(0, colon).find(' ') == std::string_view::npos) {
        line.remove_prefix(colon + 2);
    }
    // libvips repeats a line for each strip that fails the same way.
    if (!line.empty() &&
        ("; " + message + "; ").find("; " + std::string(line) + "; ") == std::string::npos) {
        message.append(message.empty() ? "" : "; ").append(line);
    }
}

// libvips' message, its lines joined into one; empty when it gave none.
std::string vipsMessage() {
    std::string message;
    std::string_view text = vips_error_buffer();
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        appendLine(message, text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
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

} // namespace Gdiplus
