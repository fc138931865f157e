// Conversions between wide text and bytes. File names and arguments are UTF-8 bytes
// decoded without loss: a byte that is not valid UTF-8 becomes one reserved code point
// (ESCAPED_BYTE_BASE + byte) and is encoded back to that same byte.
#pragma once

#include <string>
#include <string_view>

namespace TextCodec {

constexpr wchar_t ESCAPED_BYTE_BASE = 0xDC00;

std::wstring decodeUtf8(std::string_view bytes);
std::string encodeUtf8(std::wstring_view text);

// Encodes for the locale in force (LC_CTYPE): an escaped byte is written back as that
// byte, a character the locale cannot represent becomes '?'.
std::string encodeForLocale(std::wstring_view text);

} // namespace TextCodec
