#include "foundation/WString.h"

#include "foundation/OutOfMemoryException.h"
#include "foundation/TextBuffer.h"

#include <cwchar>
#include <new>

namespace Korin {

WString::WString(const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    const std::size_t count = std::wcslen(text);
    contents = TextBuffer::copyOf(text, count);
    if (contents == nullptr) {
        throw OutOfMemoryException("WString::WString,1,Failed to create a string", 0);
    }
    length = static_cast<int>(count);
}

WString::WString(const WString& other) : Object(other) {
    if (other.contents == nullptr) {
        return;
    }
    contents = TextBuffer::copyOf(other.contents, static_cast<std::size_t>(other.length));
    if (contents == nullptr) {
        throw OutOfMemoryException("Failed to create a string", 0);
    }
    length = other.length;
}

WString& WString::operator=(const WString& other) {
    if (other.contents == nullptr) {
        delete[] contents;
        contents = nullptr;
        length = 0;
        return *this;
    }
    wchar_t* copy = TextBuffer::copyOf(other.contents, static_cast<std::size_t>(other.length));
    if (copy == nullptr) {
        throw OutOfMemoryException("Failed to substitue a string", 0);
    }
    const int copiedLength = other.length;
    delete[] contents;
    contents = copy;
    length = copiedLength;
    return *this;
}

WString::~WString() {
    delete[] contents;
}

int WString::compare(Object* other) {
    const auto* text = dynamic_cast<WString*>(other);
    return text == nullptr ? 0 : TextBuffer::compareContents(contents, text->contents);
}

WString& WString::append(const wchar_t* text) {
    if (text == nullptr) {
        return *this;
    }
    const std::size_t added = std::wcslen(text);
    const std::size_t total = static_cast<std::size_t>(length) + added;
    wchar_t* combined = new (std::nothrow) wchar_t[total + 1];
    if (combined == nullptr) {
        throw OutOfMemoryException("WString::append,1,Failed to append a string", 0);
    }
    if (contents != nullptr) {
        std::wmemcpy(combined, contents, static_cast<std::size_t>(length));
    }
    std::wmemcpy(combined + length, text, added);
    combined[total] = L'\0';
    delete[] contents;
    contents = combined;
    length = static_cast<int>(total);
    return *this;
}

} // namespace Korin
