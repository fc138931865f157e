#include "app/Locale.h"

#include "platform/RuntimeLibrary.h"

namespace Korin {

Locale::Locale() {
    _wsetlocale(LC_ALL, L"");
}

} // namespace Korin
