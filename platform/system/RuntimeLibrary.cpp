/*
 * Wide-character functions built on the standard library, with text converted through UTF-8 for
 * setlocale. Number parsing and comparison work directly on the wide characters.
 */
#include "RuntimeLibrary.h"

#include "AsciiCase.h"
#include "TextCodec.h"

#include <climits>
#include <cstdint>
#include <cwctype>
#include <string>

const wchar_t* _wsetlocale(int category, const wchar_t* locale) {
    // Keeps the returned text alive per thread; the thread's next successful call replaces it.
    thread_local std::wstring name;
    const std::string narrow = locale == nullptr ? std::string() : TextCodec::encodeUtf8(locale);
    // A null locale only asks for the current name and changes nothing.
    const char* result = std::setlocale(category, locale == nullptr ? nullptr : narrow.c_str());
    if (result == nullptr) {
        return nullptr;
    }
    name = TextCodec::decodeUtf8(result);
    return name.c_str();
}

int _wtoi(const wchar_t* text) {
    if (text == nullptr) {
        return 0;
    }
    while (std::iswspace(static_cast<wint_t>(*text))) {
        ++text;
    }
    bool negative = false;
    if (*text == L'+' || *text == L'-') {
        negative = *text == L'-';
        ++text;
    }
    constexpr std::int64_t limit = std::int64_t{INT_MAX} + 1;
    std::int64_t value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        // Digits past the limit are consumed but not added, so value stays far inside 64 bits: at
        // most 2147483647 * 10 + 9.
        if (value < limit) {
            value = value * 10 + (*text - L'0');
        }
    }
    if (negative) {
        // The limit is 2147483648, whose negative is INT_MIN itself.
        return value >= limit ? INT_MIN : static_cast<int>(-value);
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<wint_t>(foldAscii(a[i]));
        const auto y = static_cast<wint_t>(foldAscii(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Both texts end here; _wcsicmp relies on this stop, as its count is no real bound.
        if (x == 0) {
            return 0;
        }
    }
    return 0;
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}
