/*
 * Holds a text as a buffer and a length that change together, with a null buffer and length 0 for
 * no text. The prefix, suffix and substring tests answer false when either side is null, and true
 * for an empty text when a buffer exists. split() hands its parts to assign(), which makes the
 * copies.
 */
#include "String.h"

#include "RuntimeLibrary.h"
#include "TextBuffer.h"

#include <cwchar>

namespace Korin {

String::String(const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    const std::size_t count = std::wcslen(text);
    contents = TextBuffer::copyOrThrow(text, count, "String::String,1,Failed to create a string");
    length = static_cast<int>(count);
}

String::~String() = default;

int String::compare(Object* other) {
    const auto* text = dynamic_cast<String*>(other);
    // Null or an object of another class gives 0, the same answer as equal texts.
    return text == nullptr ? 0 : TextBuffer::compareContents(contents.get(), text->contents.get());
}

bool String::startsWith(const wchar_t* text) const {
    if (contents == nullptr || text == nullptr) {
        return false;
    }
    const std::size_t count = std::wcslen(text);
    return count <= static_cast<std::size_t>(length) &&
           std::wcsncmp(contents.get(), text, count) == 0;
}

bool String::startsWithIgnoreCase(const wchar_t* text) const {
    if (contents == nullptr || text == nullptr) {
        return false;
    }
    return _wcsnicmp(contents.get(), text, std::wcslen(text)) == 0;
}

bool String::endsWith(const wchar_t* text) const {
    if (contents == nullptr || text == nullptr) {
        return false;
    }
    const std::size_t count = std::wcslen(text);
    // Must come before the subtraction below: a suffix of 5 against a length of 3 would point
    // outside the buffer.
    if (count > static_cast<std::size_t>(length)) {
        return false;
    }
    return std::wcscmp(contents.get() + (length - count), text) == 0;
}

bool String::contains(const wchar_t* text) const {
    return contents != nullptr && text != nullptr && std::wcsstr(contents.get(), text) != nullptr;
}

int String::split(wchar_t separator, String& left, String& right) const {
    if (contents == nullptr) {
        return 0;
    }
    const wchar_t* found = std::wcschr(contents.get(), separator);
    // wcschr finds the terminator when asked for a zero character, so that separator is refused
    // here.
    if (found == nullptr || separator == L'\0') {
        return 0;
    }
    int parts = 0;
    const int leftCount = static_cast<int>(found - contents.get());
    if (leftCount > 0) {
        left.assign(contents.get(), leftCount);
        ++parts;
    }
    // The rest after the first separator, later ones included: "a=b=c" split at '=' has leftCount
    // 1 and rightCount 5 - 1 - 1 = 3, giving "a" and "b=c".
    const int rightCount = length - leftCount - 1;
    if (rightCount > 0) {
        right.assign(found + 1, rightCount);
        ++parts;
    }
    return parts;
}

void String::assign(const wchar_t* text, int count) {
    if (text == nullptr || count <= 0) {
        clear();
        return;
    }
    // The old buffer is released only once the copy exists. text must hold at least count
    // characters, as no terminator is looked for.
    contents = TextBuffer::copyOrThrow(text, static_cast<std::size_t>(count),
                                       "String::assign,1,Failed to assign a string");
    length = count;
}

void String::clear() {
    contents.reset();
    length = 0;
}

} // namespace Korin
