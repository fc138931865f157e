/*
 * Builds a failure's narrow message from a wide format, a narrow format or plain text. Each route
 * that has text ends in takeMessage(), which allocates the owned copy. Without a format, or when
 * formatting fails, the message stays null and the error number is still kept; display() then
 * prints "(null)" in its place.
 */
#include "Exception.h"

#include "Console.h"
#include "TextCodec.h"
#include "TextFormat.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace Korin {

Exception::Exception(int errorNo, const wchar_t* format, ...) : errorNo(errorNo) {
    std::wstring text;
    va_list arguments;
    va_start(arguments, format);
    const bool formatted = format != nullptr && TextFormat::formatWide(text, format, arguments);
    // Ended before the result is looked at, so va_end runs whether or not the formatting
    // succeeded.
    va_end(arguments);
    if (formatted) {
        const std::string converted = TextCodec::encodeForLocale(text);
        takeMessage(converted.c_str(), converted.size());
    }
}

Exception::Exception(int errorNo, const char* format, ...) : errorNo(errorNo) {
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    const bool formatted = format != nullptr && TextFormat::formatNarrow(text, format, arguments);
    va_end(arguments);
    if (formatted) {
        takeMessage(text.c_str(), text.size());
    }
}

Exception::Exception(const char* message, int errorNo) : errorNo(errorNo) {
    if (message != nullptr) {
        takeMessage(message, std::strlen(message));
    }
}

Exception::Exception(const Exception& other)
    : Object(other), errorNo(other.errorNo), hresult(other.hresult) {
    if (other.message != nullptr) {
        takeMessage(other.message.get(), std::strlen(other.message.get()));
    }
}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) {
        // The copy is made before anything here changes, so a failed allocation leaves this
        // exception as it was; the old message is freed with the temporary.
        Exception copy(other);
        std::swap(message, copy.message);
        errorNo = other.errorNo;
        hresult = other.hresult;
    }
    return *this;
}

Exception::~Exception() = default;

void Exception::takeMessage(const char* text, std::size_t length) {
    // One more than length for the terminator: "abc" takes 4 characters, with the zero at index 3.
    message = std::make_unique_for_overwrite<char[]>(length + 1);
    std::memcpy(message.get(), text, length);
    message[length] = '\0';
}

void Exception::display() {
    Console::printf("Exception{\nMessage:%s\nErrorNo:0x%08X\nHRESULT:0x%08X\n}\n",
                    message == nullptr ? "(null)" : message.get(), static_cast<unsigned>(errorNo),
                    static_cast<unsigned>(hresult));
}

void Exception::dump() {
    display();
}

} // namespace Korin
