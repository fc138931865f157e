// A folder path as typed on the command line, with the folder check of the entry and the
// full-path query. Throws Exception for a null name, a folder that fails the check, and a
// full path the system cannot give.
#pragma once

#include "Object.h"
#include "String.h"

namespace Korin {

class Path : public Object {
public:
    explicit Path(const wchar_t* name);

    // Passes only for an existing directory whose name ends with the separator.
    bool checkFolder();
    String getFullPath();

private:
    String name;
};

} // namespace Korin
