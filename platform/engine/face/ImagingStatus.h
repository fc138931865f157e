// The one seam where the imaging stand-in turns foreign failures into statuses: POSIX
// errno values, failed libvips steps and the own codecs' statuses. Nothing above this layer sees
// either; the failure's reason in words (the system's text, libvips' message) is recorded here.
#pragma once

#include "CodecStatus.h"
#include "GdiplusTypes.h"

namespace Gdiplus {

// The libvips step that failed. libvips gives no codes, only -1 and a shared message
// buffer, so the failing step is what decides the status.
enum class VipsFailure {
    Header,    // a file of a known format whose header cannot be read
    Pipeline,  // an operation on the pixels that could not be set up
    Encode,    // decoding the source or encoding the copy failed while saving
    Resources, // libvips could not make a source, target or image
};

Status statusFromErrno(int error);
// The same, recording "cannot be read: <the system's text>" for a failure.
Status readFailed(int error);
// The same, recording "cannot be written: <the system's text>" for a failure.
Status writeFailed(int error);

// Also clears libvips' error buffer, so one failure's text never reaches another. Its text
// becomes the reason unless a step below recorded one already.
Status statusFromVipsFailure(VipsFailure failure);

// The status of an own codec's step that ended with status. Damage and a failed write are
// reported as statusFromVipsFailure reports that step (libjpeg's and libvips' text is in its
// buffer); a refused form or size records its reason unless a step below recorded one.
Status statusFromCodec(CodecStatus status, VipsFailure step);

} // namespace Gdiplus
