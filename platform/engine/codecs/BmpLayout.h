// What the engine's BMP reader, decoder and encoder share: the signatures of a following
// picture, and the bounds within which ImageMagick here certainly reads and writes an intact
// picture (its policy's 16000-pixel side, and an area well inside its pixel cache), so
// that a picture beyond them still goes to ImageMagick and gets its verdict.
#pragma once

#include "ByteReader.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace Gdiplus::BmpLayout {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kUncompressed = 0; // BI_RGB
constexpr int kMaxSide = 16000;
constexpr std::size_t kMaxPixels = std::size_t{1} << 25;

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

// Whether ImageMagick reads another picture from the bytes after the pixels, which after
// holds. It reads them two at a time into the buffer that held the file's own "BM", so a
// lone last byte pairs with that 'M'.
inline bool followedByAnotherPicture(ByteReader after) {
    if (after.left() == 0) {
        return false;
    }
    const bool lone = after.left() == 1;
    const unsigned char first = static_cast<unsigned char>(after.u8());
    const unsigned char pair[2] = {first, lone ? static_cast<unsigned char>('M')
                                               : static_cast<unsigned char>(after.u8())};
    return startsAnotherPicture(pair);
}

} // namespace Gdiplus::BmpLayout
