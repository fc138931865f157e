#include "JpegErrors.h"

// After jpeglib.h, whose configuration decides which messages it lists.
#include <jerror.h>
#include <type_traits>

namespace Gdiplus {
namespace {

// Entropy-coded data that ends early or does not decode: libjpeg fills what is missing
// with grey and goes on. Progressions that skip coefficients leave them blank.
bool losesPixels(int code) {
    switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

} // namespace

JpegErrors::JpegErrors(Warnings warnings) : warnings(warnings) {
    static_assert(std::is_standard_layout_v<JpegErrors>);
    jpeg_std_error(&errors);
    errors.error_exit = fail;
    errors.emit_message = note;
}

void JpegErrors::fail(j_common_ptr cinfo) {
    auto* self = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, self->text);
    std::longjmp(self->landing, 1);
}

// Negative levels are warnings; the others are trace messages, never shown. A flood of
// warnings comes only from a damaged file and would otherwise make it slow to read.
void JpegErrors::note(j_common_ptr cinfo, int level) {
    constexpr long kMaxWarnings = 100;
    if (level >= 0) {
        return;
    }
    switch (reinterpret_cast<const JpegErrors*>(cinfo->err)->warnings) {
    case Warnings::Fail:
        fail(cinfo);
        break;
    case Warnings::FailLostPixels:
        if (losesPixels(cinfo->err->msg_code) || ++cinfo->err->num_warnings >= kMaxWarnings) {
            fail(cinfo);
        }
        break;
    case Warnings::Ignore:
    default:
        break;
    }
}

} // namespace Gdiplus
