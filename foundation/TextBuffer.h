// Buffer helpers shared by the two string classes.
#pragma once

#include <cstddef>
#include <memory>

namespace Korin::TextBuffer {

// An owned text with its terminator; null stands for no text at all.
using Text = std::unique_ptr<wchar_t[]>;

// A new buffer holding count characters of text and a terminator, or null when the
// memory cannot be had.
Text copyOf(const wchar_t* text, std::size_t count);
// The same copy, or OutOfMemoryException (errorNo 0) with the failure message when the
// memory cannot be had.
Text copyOrThrow(const wchar_t* text, std::size_t count, const char* failure);

// A new buffer holding a's aCount characters followed by b's bCount characters and a
// terminator, or null when the memory cannot be had. a may be null when aCount is 0.
Text joined(const wchar_t* a, std::size_t aCount, const wchar_t* b, std::size_t bCount);

// Ordinal comparison of two buffers; a missing buffer sorts before any text.
int compareContents(const wchar_t* a, const wchar_t* b);

} // namespace Korin::TextBuffer
