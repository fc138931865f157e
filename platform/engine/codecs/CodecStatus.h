// Why one of the engine's own header readers, decoders or encoders gave no size, picture or
// file. Every one of them returns it; statusFromCodec (ImagingStatus.h) turns it into the
// imaging status and the failure's reason, in that one place.
#pragma once

namespace Gdiplus {

enum class CodecStatus {
    Ok,
    NotThisFormat, // the bytes do not start as this codec's format does
    Declined,      // a form of the format, or a file, whose verdict this codec leaves to libvips
    Damaged,       // the file breaks its format's rules, or its pixels cannot be computed
    TooLarge,      // the picture needs more than the codec takes on
    CannotWrite,   // the copy's bytes could not be written
};

} // namespace Gdiplus
