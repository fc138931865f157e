// A failure thrown by value and caught by reference. Owns its formatted narrow message
// (in the locale's encoding) and copies it deeply, so a thrown copy never shares it.
#pragma once

#include "Object.h"

#include <cstddef>
#include <memory>

namespace Korin {

class Exception : public Object {
public:
    // Formats a wide message and converts it to the locale's encoding.
    Exception(int errorNo, const wchar_t* format, ...);
    // Formats a narrow message.
    Exception(int errorNo, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Copies the message unchanged, without formatting; a null message stays null.
    Exception(const char* message, int errorNo);

    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    void display() override;
    // Prints the report, exactly as display() does.
    virtual void dump();

    const char* getMessage() const { return message.get(); }
    int getErrorNo() const { return errorNo; }

private:
    void takeMessage(const char* text, std::size_t length);

    std::unique_ptr<char[]> message;
    int errorNo = 0;
    int hresult = 0;
};

} // namespace Korin
