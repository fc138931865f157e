// A copy of one search result record, answering whether the entry is a directory. Owns
// nothing outside itself; throws nothing.
#pragma once

#include "Object.h"
#include "WinTypes.h"

namespace Korin {

class WFileFindData : public Object {
public:
    explicit WFileFindData(const WIN32_FIND_DATAW& data);

    bool isDirectory() const;

private:
    WIN32_FIND_DATAW data;
};

} // namespace Korin
