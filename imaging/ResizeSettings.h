// What a resize run is asked for beyond its folders and parameter: the shard whose files
// it resizes (none: every file), whether it keeps the copies that are current, and the
// program version that every copy records, whether it shows its status line, and the
// options that change how each copy is made.
#pragma once

#include "CopyOptions.h"
#include "Shard.h"

#include <optional>
#include <string>

namespace Korin {

struct ResizeSettings {
    std::optional<Shard> shard;
    // Keep a copy whose record names this very source and parameter.
    bool update = false;
    std::wstring programVersion;
    // A status line on standard error, its total from a count of the tree first.
    bool progress = false;
    // How each copy is made beyond the parameter; the record of a copy keeps them.
    CopyOptions copy;
};

} // namespace Korin
