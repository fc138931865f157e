/*
 * Converts between bytes and wide text, replacing bad input rather than reporting it. decodeUtf8
 * walks the bytes, letting sequenceLength judge each sequence, and stores a rejected byte as a
 * lone low surrogate, a value no accepted sequence yields. Both encoders test for that range
 * first, so such a byte returns unchanged, while other characters they cannot encode become '?'.
 */
#include "TextCodec.h"

#include <climits>
#include <cwchar>

namespace TextCodec {
namespace {

// Covers 0xDC80 to 0xDCFF only: a byte below 0x80 is valid by itself, so decodeUtf8 never escapes
// one.
bool isEscapedByte(wchar_t c) {
    return c >= ESCAPED_BYTE_BASE + 0x80 && c <= ESCAPED_BYTE_BASE + 0xFF;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0 when the first
// byte does not start one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t sequenceLength(std::string_view bytes, char32_t& value) {
    // Needs non-empty bytes, as decodeUtf8's loop ensures; value may be written even when 0 is
    // returned.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(next)) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF carries 0x2F, below 0x80, and is refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Expects c to be no surrogate and at most 0x10FFFF, which encodeUtf8 checks first. U+00E9 gives
// C3 (0xC0 | 3), then A9 (0x80 | 0x29).
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::wstring decodeUtf8(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t value = 0;
        const std::size_t length = sequenceLength(bytes, value);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the very next: C3 41 gives 0xDCC3,
            // then 'A'.
            text += static_cast<wchar_t>(ESCAPED_BYTE_BASE + static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
        } else {
            text += static_cast<wchar_t>(value);
            bytes.remove_prefix(length);
        }
    }
    return text;
}

std::string encodeUtf8(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
        // This test comes first because its range lies inside the surrogates that the next branch
        // replaces with '?'.
        if (isEscapedByte(c)) {
            bytes += static_cast<char>(c - ESCAPED_BYTE_BASE);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<char32_t>(c) > 0x10FFFF) {
            bytes += '?';
        } else {
            appendUtf8(bytes, static_cast<char32_t>(c));
        }
    }
    return bytes;
}

std::string encodeForLocale(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (const wchar_t c : text) {
        if (isEscapedByte(c)) {
            bytes += static_cast<char>(c - ESCAPED_BYTE_BASE);
            continue;
        }
        if (static_cast<unsigned>(c) < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        const std::size_t length = std::wcrtomb(buffer, c, &state);
        // A failed wcrtomb leaves the conversion state unspecified, so it is reset before the next
        // character is converted.
        if (length == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};
            bytes += '?';
        } else {
            bytes.append(buffer, length);
        }
    }
    return bytes;
}

} // namespace TextCodec
