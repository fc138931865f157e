#include "foundation/TextBuffer.h"

#include <cwchar>
#include <new>

namespace Korin::TextBuffer {

wchar_t* copyOf(const wchar_t* text, std::size_t count) {
    wchar_t* buffer = new (std::nothrow) wchar_t[count + 1];
    if (buffer != nullptr) {
        std::wmemcpy(buffer, text, count);
        buffer[count] = L'\0';
    }
    return buffer;
}

int compareContents(const wchar_t* a, const wchar_t* b) {
    if (a == nullptr || b == nullptr) {
        return (a != nullptr) - (b != nullptr);
    }
    const int order = std::wcscmp(a, b);
    return (order > 0) - (order < 0);
}

} // namespace Korin::TextBuffer
