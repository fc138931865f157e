// Buffer helpers shared by the two string classes.
#pragma once

#include <cstddef>

namespace Korin::TextBuffer {

// A new buffer holding count characters of text and a terminator, or null when the
// memory cannot be had.
wchar_t* copyOf(const wchar_t* text, std::size_t count);

// Ordinal comparison of two buffers; a missing buffer sorts before any text.
int compareContents(const wchar_t* a, const wchar_t* b);

} // namespace Korin::TextBuffer
