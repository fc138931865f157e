// What the engine's PNG header reader, decoder and length check share: the file's
// big-endian fields and the frame every chunk has (its length, type and CRC).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Gdiplus::PngLayout {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkFrameBytes = 12;
// The largest length a chunk may declare.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

inline std::uint32_t big32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// A chunk's type is four ASCII letters.
inline bool isChunkType(const unsigned char* type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

} // namespace Gdiplus::PngLayout
