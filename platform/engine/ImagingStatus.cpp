#include "ImagingStatus.h"

#include <cerrno>
#include <vips/vips.h>

namespace Gdiplus {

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

Status statusFromVipsFailure(VipsFailure failure) {
    vips_error_clear();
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
