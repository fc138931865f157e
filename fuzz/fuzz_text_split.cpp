// Fuzzes the splitting of text: String::split at any separator and Folder's split of any
// path into directory, name and extension.
#include "Folder.h"
#include "String.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is the separator, so values 0 to 255 are tried, and the rest is the text: the
    // bytes "/a/b" split "a/b" at '/'.
    const wchar_t separator = static_cast<wchar_t>(data[0]);
    std::wstring text =
        TextCodec::decodeUtf8(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // Both classes below are given a C string, which ends at its first null. With the nulls gone,
    // text.size() is the length they see, and the bounds below are exact.
    text.erase(std::remove(text.begin(), text.end(), L'\0'), text.end());

    const Korin::String string(text.c_str());
    Korin::String left;
    Korin::String right;
    const int parts = string.split(separator, left, right);
    const int lengths = left.getLength() + right.getLength();
    // The two parts together may be no longer than the whole string.
    if (parts < 0 || parts > 2 || lengths > string.getLength()) {
        std::abort();
    }

    const Korin::Folder folder(text.c_str());
    if (std::wcslen(folder.getDirectory()) > text.size() ||
        std::wcslen(folder.getExtension()) > text.size()) {
        std::abort();
    }
    return 0;
}
