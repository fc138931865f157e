// Case folding that is the same in every locale: the ASCII letters A-Z become a-z and no
// other character changes. A locale's own folding can make names unequal that should
// match (the Turkish one folds 'I' to a dotless i).
#pragma once

constexpr wchar_t foldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}
