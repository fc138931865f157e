/*
 * Until a class overrides them, compare() gives 0 for any argument, null included, and display()
 * prints nothing.
 */
#include "Object.h"

namespace Korin {

int Object::compare(Object* /*other*/) {
    return 0;
}

void Object::display() {}

const wchar_t* Object::getClassName() {
    return L"Object";
}

} // namespace Korin
