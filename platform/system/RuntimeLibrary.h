// The runtime library's locale, number and case-insensitive text functions, with their
// original names and results.
#pragma once

#include <clocale>
#include <cstddef>

// Sets the locale of the given category; an empty name means the user's default from the
// environment. Returns the locale's name, or null when it cannot be set.
const wchar_t* _wsetlocale(int category, const wchar_t* locale);

// Leading white space skipped, an optional sign, then decimal digits up to the first other
// character; no digits read as 0; values past the signed 32-bit range saturate.
int _wtoi(const wchar_t* text);

// Case-insensitive comparisons folding the ASCII letters A-Z to a-z and no other
// character, whatever the locale in force.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count);
