// The two parts of a path around its last separator, for narrow and wide path text.
#pragma once

#include <string>

// The folder a path's last part lies in: "." when the path has no separator, the root for
// a part right below it.
template <typename Char> std::basic_string<Char> folderOf(const std::basic_string<Char>& path) {
    const std::size_t separator = path.rfind(Char('/'));
    if (separator == std::basic_string<Char>::npos) {
        return std::basic_string<Char>(1, Char('.'));
    }
    return separator == 0 ? std::basic_string<Char>(1, Char('/')) : path.substr(0, separator);
}

// What follows the last separator; the whole path when it has none.
template <typename Char> std::basic_string<Char> lastPartOf(const std::basic_string<Char>& path) {
    return path.substr(path.rfind(Char('/')) + 1);
}
