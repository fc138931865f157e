/*
 * Changes the locale process-wide; the change outlasts the object, which restores nothing.
 */
#include "Locale.h"

#include "RuntimeLibrary.h"

namespace Korin {

Locale::Locale() {
    _wsetlocale(LC_ALL, L"");
}

} // namespace Korin
