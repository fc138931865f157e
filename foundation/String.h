// An owned wide-character text with the prefix, suffix, substring and split operations of
// paths and parameters. Made without text it has no buffer; made from an empty text it
// has one holding only the terminator. Cannot be copied. Throws OutOfMemoryException.
#pragma once

#include "Object.h"
#include "TextBuffer.h"

#include <cstddef>

namespace Korin {

class String : public Object {
public:
    String() = default;
    explicit String(const wchar_t* text);
    ~String() override;
    String(const String&) = delete;
    String& operator=(const String&) = delete;

    const wchar_t* getContents() const { return contents.get(); }
    int getLength() const { return length; }

    int compare(Object* other) override;

    bool startsWith(const wchar_t* text) const;
    bool startsWithIgnoreCase(const wchar_t* text) const;
    bool endsWith(const wchar_t* text) const;
    bool contains(const wchar_t* text) const;

    // Splits at the first separator; returns how many of the two parts are non-empty.
    // An empty part leaves its target untouched.
    int split(wchar_t separator, String& left, String& right) const;

    // Becomes a copy of the first count characters of text, or is cleared when text is
    // null or count is not above 0.
    void assign(const wchar_t* text, int count);

private:
    void clear();

    int length = 0;
    TextBuffer::Text contents;
};

} // namespace Korin
