// An owned wide-character text that can be copied, assigned and appended to; used for
// directory names and search patterns. Throws OutOfMemoryException.
#pragma once

#include "Object.h"
#include "TextBuffer.h"

namespace Korin {

class WString : public Object {
public:
    explicit WString(const wchar_t* text = nullptr);
    WString(const WString& other);
    // Copies before releasing the old buffer, so assigning a string to itself (or the
    // result of its own append) keeps its text.
    WString& operator=(const WString& other);
    ~WString() override;

    const wchar_t* getContents() const { return contents.get(); }
    int getLength() const { return length; }

    int compare(Object* other) override;

    // A null text leaves the string unchanged.
    WString& append(const wchar_t* text);

private:
    int length = 0;
    TextBuffer::Text contents;
};

} // namespace Korin
