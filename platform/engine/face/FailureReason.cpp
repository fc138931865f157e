#include "FailureReason.h"

#include "GdiplusFlat.h"

#include <mutex>
#include <new>
#include <utility>

namespace Gdiplus {
namespace {

thread_local std::string lastReason;

// A file with many damaged rows warns once a row; the first few say what is wrong.
constexpr std::size_t kWarningsKept = 3;

std::mutex warningsLock;
std::string warnings;
std::size_t warningCount = 0;

} // namespace

void recordFailureReason(std::string reason) {
    lastReason = std::move(reason);
}

void recordFailureReasonUnlessGiven(std::string reason) {
    if (lastReason.empty()) {
        lastReason = std::move(reason);
    }
}

std::string takeFailureReason() {
    return std::exchange(lastReason, std::string());
}

void noteDecoderWarning(std::string_view text) noexcept {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    // libvips' own note of where a decode failed says nothing of what is wrong.
    if (text.rfind("error in tile ", 0) == 0) {
        return;
    }
    const std::lock_guard lock(warningsLock);
    try {
        if (text.empty() || warningCount == kWarningsKept ||
            ("; " + warnings + "; ").find("; " + std::string(text) + "; ") != std::string::npos) {
            return;
        }
        warnings.append(warnings.empty() ? "" : "; ").append(text);
        ++warningCount;
    } catch (const std::bad_alloc&) {
        // Called from the library's message writer, where nothing may be thrown; the
        // warning is only a reason's wording.
    }
}

std::string takeDecoderWarnings() {
    const std::lock_guard lock(warningsLock);
    warningCount = 0;
    return std::exchange(warnings, std::string());
}

std::string GdipTakeFailureReason() {
    return takeFailureReason();
}

} // namespace Gdiplus
