#include "WString.h"

#include "OutOfMemoryException.h"
#include "TextBuffer.h"

#include <cwchar>
#include <utility>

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
    contents = TextBuffer::copyOf(other.contents.get(), static_cast<std::size_t>(other.length));
    if (contents == nullptr) {
        throw OutOfMemoryException("Failed to create a string", 0);
    }
    length = other.length;
}

WString& WString::operator=(const WString& other) {
    if (other.contents == nullptr) {
        contents.reset();
        length = 0;
        return *this;
    }
    TextBuffer::Text copy =
        TextBuffer::copyOf(other.contents.get(), static_cast<std::size_t>(other.length));
    if (copy == nullptr) {
        throw OutOfMemoryException("Failed to substitue a string", 0);
    }
    contents = std::move(copy);
    length = other.length;
    return *this;
}

WString::~WString() = default;

int WString::compare(Object* other) {
    const auto* text = dynamic_cast<WString*>(other);
    return text == nullptr ? 0 : TextBuffer::compareContents(contents.get(), text->contents.get());
}

WString& WString::append(const wchar_t* text) {
    if (text == nullptr) {
        return *this;
    }
    const std::size_t added = std::wcslen(text);
    TextBuffer::Text combined =
        TextBuffer::joined(contents.get(), static_cast<std::size_t>(length), text, added);
    if (combined == nullptr) {
        throw OutOfMemoryException("WString::append,1,Failed to append a string", 0);
    }
    contents = std::move(combined);
    length += static_cast<int>(added);
    return *this;
}

} // namespace Korin
