/*
 * Keeps one failure text per thread: one way of recording overwrites it, the other fills it only
 * while empty, and taking it empties it for the next failure.
 */
#include "FailureReason.h"

#include "GdiplusFlat.h"

#include <utility>

namespace Gdiplus {
namespace {

thread_local std::string lastReason;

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

std::string GdipTakeFailureReason() {
    return takeFailureReason();
}

} // namespace Gdiplus
