/*
 * Each change to the text builds the new buffer first, then replaces the old one and updates the
 * length. An allocation that fails therefore throws with the string as it was. A string without
 * text has a null buffer and length 0, and copying or assigning it gives another such string.
 */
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
    contents = TextBuffer::copyOrThrow(text, count, "WString::WString,1,Failed to create a string");
    length = static_cast<int>(count);
}

WString::WString(const WString& other) : Object(other) {
    if (other.contents == nullptr) {
        return;
    }
    contents = TextBuffer::copyOrThrow(other.contents.get(), static_cast<std::size_t>(other.length),
                                       "Failed to create a string");
    length = other.length;
}

WString& WString::operator=(const WString& other) {
    if (other.contents == nullptr) {
        contents.reset();
        length = 0;
        return *this;
    }
    contents = TextBuffer::copyOrThrow(other.contents.get(), static_cast<std::size_t>(other.length),
                                       "Failed to substitue a string");
    length = other.length;
    return *this;
}

WString::~WString() = default;

int WString::compare(Object* other) {
    const auto* text = dynamic_cast<WString*>(other);
    // Only another WString is compared by content; null or any other class gives 0.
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
    // Uses the count taken earlier: text may have pointed into the old buffer, which is now
    // released.
    length += static_cast<int>(added);
    return *this;
}

} // namespace Korin
