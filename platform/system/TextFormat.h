// printf-style formatting into growing buffers, so no text is ever cut at a fixed size.
#pragma once

#include <cstdarg>
#include <string>

namespace TextFormat {

// Wide text arguments are marked %ls. Both return false when the format cannot be used.
bool formatWide(std::wstring& out, const wchar_t* format, va_list arguments);
bool formatNarrow(std::string& out, const char* format, va_list arguments);

} // namespace TextFormat
