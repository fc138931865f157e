// The reason the calling thread's last imaging call failed, in words a user can act on
// ("damaged: ...", "too large: ..."), kept per thread until it is taken or replaced. The
// call that decides a failure records it; the flat call GdipTakeFailureReason hands it out.
// Throws nothing.
#pragma once

#include <string>
#include <string_view>

namespace Gdiplus {

void recordFailureReason(std::string reason);
// Records reason only when none was recorded since the last take: a general reason, given
// where a failure surfaces, never hides the exact one recorded where it was decided.
void recordFailureReasonUnlessGiven(std::string reason);
// Empty when no reason was recorded since the last take.
std::string takeFailureReason();

// libvips reports some damage only as a warning, on whichever of its threads decodes, and
// fails the step without a message. The warnings are kept for the whole process (one file
// is decoded at a time in a worker process) until they are taken.
void noteDecoderWarning(std::string_view text) noexcept;
// The distinct warnings noted since the last take, joined by "; "; empty when none.
std::string takeDecoderWarnings();

} // namespace Gdiplus
