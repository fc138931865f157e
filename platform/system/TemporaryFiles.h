// The names of the temporary files a save writes beside its copy where the file system
// has no unnamed files: ".tavro-" + tag + 16 random lower-case hexadecimal digits + ".tmp".
// The tag tells the temporaries of one kind of run from those of any other, so that a run
// can clear what a killed run of its kind left without touching anyone else's. Throws
// only std::bad_alloc.
#pragma once

#include "FolderHandle.h"

#include <string>

// A name that no other writer picks: random where the system gives randomness, otherwise
// unique within the process.
std::string NewTemporaryName(const std::string& tag);

// Removes from folder every file named in the tag's form, and nothing else.
void RemoveLeftoverTemporaries(const FolderHandle& folder, const std::string& tag);
