// What the engine's PNG header reader, decoder and length check share: the frame every
// chunk has (its length, type and CRC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Gdiplus::PngLayout {

constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n", 8);
constexpr std::size_t kSignatureBytes = kSignature.size();
constexpr std::size_t kChunkFrameBytes = 12;
// The largest length a chunk may declare.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// A chunk's type is four ASCII letters.
inline bool isChunkType(std::string_view type) {
    if (type.size() != 4) {
        return false;
    }
    for (const char c : type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

} // namespace Gdiplus::PngLayout
