#include "TextFormat.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace TextFormat {

// glibc's vswprintf reports a short buffer only as -1, so the buffer grows until the text
// fits or it is far longer than any line of this program.
bool formatWide(std::wstring& out, const wchar_t* format, va_list arguments) {
    constexpr std::size_t limit = std::size_t{1} << 24;
    std::vector<wchar_t> buffer(512);
    while (true) {
        va_list attempt;
        va_copy(attempt, arguments);
        const int length = std::vswprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        if (length >= 0) {
            out.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        if (buffer.size() >= limit) {
            return false;
        }
        buffer.resize(buffer.size() * 4);
    }
}

bool formatNarrow(std::string& out, const char* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return false;
    }
    out.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, arguments);
    out.resize(static_cast<std::size_t>(length));
    return true;
}

} // namespace TextFormat
