// What the engine's BMP reader, decoder and encoder share: the file's little-endian
// fields, and the bounds within which ImageMagick here certainly reads and writes an intact
// picture (its policy's 16000-pixel side, and an area well inside its pixel cache), so
// that a picture beyond them still goes to ImageMagick and gets its verdict.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace Gdiplus::BmpLayout {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kUncompressed = 0; // BI_RGB
constexpr int kMaxSide = 16000;
constexpr std::size_t kMaxPixels = std::size_t{1} << 25;

inline std::uint32_t little16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

inline std::uint32_t little32(const unsigned char* p) {
    return little16(p) | little16(p + 2) << 16;
}

// ImageMagick reads another picture from any such pair, in either case, after the pixels.
inline bool startsAnotherPicture(const unsigned char* p) {
    const int first = std::toupper(p[0]);
    const int second = std::toupper(p[1]);
    for (const char* signature : {"BA", "BM", "IC", "PT", "CI", "CP"}) {
        if (first == signature[0] && second == signature[1]) {
            return true;
        }
    }
    return false;
}

// Whether ImageMagick reads another picture from the left bytes after the pixels. It reads
// them two at a time into the buffer that held the file's own "BM", so a lone last byte
// pairs with that 'M'.
inline bool followedByAnotherPicture(const unsigned char* after, std::uint64_t left) {
    if (left == 0) {
        return false;
    }
    const unsigned char pair[2] = {after[0],
                                   left >= 2 ? after[1] : static_cast<unsigned char>('M')};
    return startsAnotherPicture(pair);
}

} // namespace Gdiplus::BmpLayout
