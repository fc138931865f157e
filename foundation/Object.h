// Root of every class of the system. Holds no data; declares the virtual operations that
// the string and exception classes override.
#pragma once

namespace Korin {

class Object {
public:
    virtual ~Object() = default;
    virtual int compare(Object* other);
    virtual void display();
    virtual const wchar_t* getClassName();
};

} // namespace Korin
