// One folder of the save tree as a resize run reached it: its handle, open only when the
// folder was reached from the save folder without a link, and whether copies may be
// written into it (never when it lies in the image tree), with the reason it takes none.
// File jobs share it, so the handle stays open until the last copy into it has ended.
#pragma once

#include "FolderHandle.h"

#include <string>

namespace Korin {

struct SaveFolder {
    FolderHandle handle;
    bool mayWrite = false;
    // Why it takes no copies, in words a user can act on.
    std::string refusal;

    bool takesCopies() const { return mayWrite && handle.isOpen(); }
};

} // namespace Korin
