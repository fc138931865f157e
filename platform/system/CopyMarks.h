// What a save marks its copy with: a tag in the names of the temporaries it names, so a
// later run can tell its own leftovers from those of other runs, and the record of the
// copy's source, kept on the copy (CopyRecord).
#pragma once

#include <string>

struct CopyMarks {
    // Temporaries are named ".tavro-" + tag + 16 hexadecimal digits + ".tmp".
    std::string temporaryTag;
    // Empty: the copy carries no record.
    std::string sourceRecord;
};
