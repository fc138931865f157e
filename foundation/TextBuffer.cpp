/*
 * Allocation and copying happen in joined(), which reports a lack of memory as null. copyOf() is a
 * join with an empty second part, and copyOrThrow() turns its null into an exception.
 */
#include "TextBuffer.h"

#include "OutOfMemoryException.h"

#include <cwchar>
#include <new>

namespace Korin::TextBuffer {

Text copyOf(const wchar_t* text, std::size_t count) {
    return joined(text, count, nullptr, 0);
}

Text copyOrThrow(const wchar_t* text, std::size_t count, const char* failure) {
    Text copy = copyOf(text, count);
    if (copy == nullptr) {
        throw OutOfMemoryException(failure, 0);
    }
    return copy;
}

Text joined(const wchar_t* a, std::size_t aCount, const wchar_t* b, std::size_t bCount) {
    // Counts of 3 and 2 take 6 characters, with the terminator at index 5.
    Text buffer(new (std::nothrow) wchar_t[aCount + bCount + 1]);
    if (buffer == nullptr) {
        return buffer;
    }
    // Copied only when there is text: a null source is valid for a count of 0 here, not
    // for wmemcpy.
    if (aCount != 0) {
        std::wmemcpy(buffer.get(), a, aCount);
    }
    if (bCount != 0) {
        std::wmemcpy(buffer.get() + aCount, b, bCount);
    }
    buffer[aCount + bCount] = L'\0';
    return buffer;
}

int compareContents(const wchar_t* a, const wchar_t* b) {
    if (a == nullptr || b == nullptr) {
        // A null a against a text gives 0 - 1 = -1; two nulls give 0.
        return (a != nullptr) - (b != nullptr);
    }
    const int order = std::wcscmp(a, b);
    // wcscmp promises only the sign, which is reduced here to -1, 0 or 1.
    return (order > 0) - (order < 0);
}

} // namespace Korin::TextBuffer
