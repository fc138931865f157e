// The failure of the string classes when a buffer cannot be had.
#pragma once

#include "Exception.h"

namespace Korin {

class OutOfMemoryException : public Exception {
public:
    OutOfMemoryException(const char* message, int errorNo) : Exception(message, errorNo) {}
    ~OutOfMemoryException() override = default;
};

} // namespace Korin
