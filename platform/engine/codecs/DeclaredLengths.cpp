#include "DeclaredLengths.h"

#include "ByteReader.h"
#include "PngLayout.h"

#include <cstdint>
#include <string_view>

namespace Gdiplus {
namespace {

std::string tooLong(const std::string& what, std::uint64_t declared, std::uint64_t left) {
    return "its " + what + " declares " + std::to_string(declared) +
           " bytes where the file holds " + std::to_string(left) + " more";
}

std::string chunkName(std::string_view type) {
    return PngLayout::isChunkType(type) ? std::string(type) + " chunk" : "chunk";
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
        ByteReader frame(head, sizeof head);
        const std::uint64_t length = frame.u32be();
        const std::string_view type = frame.text(4);
        // A missing CRC is left to the decoder: it declares no length.
        if (length > PngLayout::kMaxChunkLength || at + sizeof head + length > size) {
            return tooLong(chunkName(type), length, size - at - sizeof head);
        }
        if (type == "IEND") {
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
        ByteReader segment(head, got < 0 ? 0 : static_cast<std::size_t>(got));
        const std::uint32_t prefix = segment.u8();
        const unsigned marker = segment.u8();
        // A zero after 0xFF is a stuffed byte, no marker: libjpeg skips it as stray data.
        if (segment.overrun() || prefix != 0xFF || marker == 0x00) {
            return {};
        }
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
        const std::uint64_t length = segment.u16be();
        if (segment.overrun()) {
            return {};
        }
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

std::string fourCc(std::string_view bytes, const char* kind) {
    std::string name;
    for (const char c : bytes) {
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name + " " + kind;
}

// The ISO media boxes from at to end (HEIF's, and JPEG XL's container): each declares its
// length, with a 64-bit one after the type where it says 1, or runs to the end where it
// says 0. The boxes of the first meta box, which locate the picture, are checked as well.
std::string boxDamage(const ReadableFile& file, std::uint64_t at, std::uint64_t end, bool inMeta) {
    unsigned char head[16];
    while (at + 8 <= end) {
        const std::int64_t got = file.readAt(head, sizeof head, at);
        ByteReader box(head, got < 0 ? 0 : static_cast<std::size_t>(got));
        std::uint64_t length = box.u32be();
        const std::string_view type = box.text(4);
        if (box.overrun()) {
            return {};
        }
        std::uint64_t headLength = 8;
        if (length == 1) {
            const std::uint64_t high = box.u32be();
            length = high << 32 | box.u32be();
            if (box.overrun() || at + 16 > end) {
                return tooLong(fourCc(type, "box"), 16, end - at);
            }
            headLength = 16;
        } else if (length == 0) {
            length = end - at;
        }
        if (length < headLength) {
            return "its " + fourCc(type, "box") + " declares " + std::to_string(length) +
                   " bytes, fewer than its own header's " + std::to_string(headLength);
        }
        if (length > end - at) {
            return tooLong(fourCc(type, "box"), length, end - at);
        }
        if (!inMeta && type == "meta") {
            // A full box: its version and flags come before its boxes.
            if (std::string damage = boxDamage(file, at + headLength + 4, at + length, true);
                !damage.empty()) {
                return damage;
            }
            inMeta = true;
        }
        at += length;
    }
    return {};
}

// The RIFF form's length, and each chunk's within it; a chunk's data is padded to even.
std::string riffDamage(const ReadableFile& file) {
    const std::uint64_t size = file.size();
    unsigned char head[8];
    std::int64_t got = file.readAt(head, sizeof head, 0);
    ByteReader form(head, got < 0 ? 0 : static_cast<std::size_t>(got));
    form.skip(4);
    const std::uint64_t formLength = form.u32le();
    if (form.overrun()) {
        return {};
    }
    if (formLength > size - 8) {
        return tooLong("RIFF form", formLength, size - 8);
    }
    const std::uint64_t end = 8 + formLength;
    std::uint64_t at = 12;
    while (at + 8 <= end) {
        got = file.readAt(head, sizeof head, at);
        ByteReader chunk(head, got < 0 ? 0 : static_cast<std::size_t>(got));
        const std::string_view type = chunk.text(4);
        const std::uint64_t length = chunk.u32le();
        if (chunk.overrun()) {
            return {};
        }
        if (length > end - at - 8) {
            return tooLong(fourCc(type, "chunk"), length, end - at - 8);
        }
        at += 8 + length + (length & 1);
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
    case ImageFormat::Heif:
        return boxDamage(file, 0, file.size(), false);
    case ImageFormat::Jxl: {
        // A bare codestream declares no lengths.
        unsigned char head[2];
        const bool bare = file.readAt(head, 2, 0) == 2 && head[0] == 0xFF && head[1] == 0x0A;
        return bare ? std::string() : boxDamage(file, 0, file.size(), false);
    }
    case ImageFormat::Webp:
        return riffDamage(file);
    default:
        return {};
    }
}

} // namespace Gdiplus
