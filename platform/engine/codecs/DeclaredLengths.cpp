#include "DeclaredLengths.h"

#include "PngLayout.h"

#include <cstdint>
#include <string_view>

namespace Gdiplus {
namespace {

std::string tooLong(const std::string& what, std::uint64_t declared, std::uint64_t left) {
    return "its " + what + " declares " + std::to_string(declared) +
           " bytes where the file holds " + std::to_string(left) + " more";
}

std::string chunkName(const unsigned char* type) {
    return PngLayout::isChunkType(type)
               ? std::string(reinterpret_cast<const char*>(type), 4) + " chunk"
               : "chunk";
}

// Up to IEND, or the end of the file where the last chunk ends with it; what follows
// IEND and a file that stops between chunks are left to the decoder's own verdict.
std::string pngDamage(const ReadableFile& file) {
    const std::uint64_t size = file.size();
    std::uint64_t at = PngLayout::kSignatureBytes;
    unsigned char head[8];
    while (at + sizeof head <= size) {
        if (file.readAt(head, sizeof head, at) != static_cast<std::int64_t>(sizeof head)) {
            return {};
        }
        const std::uint64_t length = PngLayout::big32(head);
        // A missing CRC is left to the decoder: it declares no length.
        if (length > PngLayout::kMaxChunkLength || at + sizeof head + length > size) {
            return tooLong(chunkName(head + 4), length, size - at - sizeof head);
        }
        if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) == "IEND") {
            return {};
        }
        at += PngLayout::kChunkFrameBytes + length;
    }
    return {};
}

std::string markerName(unsigned marker) {
    if (marker >= 0xE0 && marker <= 0xEF) {
        return "APP" + std::to_string(marker - 0xE0) + " segment";
    }
    switch (marker) {
    case 0xDA:
        return "SOS segment";
    case 0xDB:
        return "DQT segment";
    case 0xC4:
        return "DHT segment";
    case 0xFE:
        return "COM segment";
    default:
        break;
    }
    if (marker >= 0xC0 && marker <= 0xCF) {
        return "SOF segment";
    }
    return "marker segment";
}

// The segments from the start of the image up to and with the first scan's header; the
// scan's data and what follows are left to libjpeg, as is anything that is not a marker.
std::string jpegDamage(const ReadableFile& file) {
    const std::uint64_t size = file.size();
    std::uint64_t at = 2;
    unsigned char head[4];
    while (at + 2 <= size) {
        const std::int64_t got = file.readAt(head, sizeof head, at);
        // A zero after 0xFF is a stuffed byte, no marker: libjpeg skips it as stray data.
        if (got < 2 || head[0] != 0xFF || head[1] == 0x00) {
            return {};
        }
        const unsigned marker = head[1];
        if (marker == 0xFF) {
            ++at; // a fill byte
            continue;
        }
        if (marker == 0xD9) {
            return {};
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (got < 4) {
            return {};
        }
        const std::uint64_t length = static_cast<std::uint64_t>(head[2]) << 8 | head[3];
        if (at + 2 + length > size) {
            return tooLong(markerName(marker), length, size - at - 2);
        }
        if (marker == 0xDA || length < 2) {
            return {};
        }
        at += 2 + length;
    }
    return {};
}

} // namespace

std::string DeclaredLengths::damage(ImageFormat format, const ReadableFile& file) {
    switch (format) {
    case ImageFormat::Png:
        return pngDamage(file);
    case ImageFormat::Jpeg:
        return jpegDamage(file);
    default:
        return {};
    }
}

} // namespace Gdiplus
