// Sets the runtime's locale for every category to the user's default from the
// environment, so wide text reaches the console in the user's encoding.
#pragma once

#include "Object.h"

namespace Korin {

class Locale : public Object {
public:
    Locale();
};

} // namespace Korin
