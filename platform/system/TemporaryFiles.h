// The temporary files a save writes beside its copy: their names, ".tavro-" + tag + 16
// random lower-case hexadecimal digits + ".tmp", and the lock a writer holds on each while
// it may still write or rename it. The tag tells the temporaries of one kind of run from
// those of any other; the lock tells a live writer's file, on this host or another one
// sharing the file system, from one a killed run left. Throws only std::bad_alloc.
#pragma once

#include "FolderHandle.h"

#include <string>

// A name that no other writer picks: random where the system gives randomness, otherwise
// unique within the process.
std::string NewTemporaryName(const std::string& tag);

// Locks the whole file behind fd (open for writing) for as long as its open file
// description lasts: a record lock, which file systems shared between hosts (NFSv4) carry
// too. 0, EAGAIN while someone else holds a lock on it, or the errno value of a system
// that keeps no locks.
int LockTemporary(int fd);

// True when name in the folder (not followed if a link) is still the file behind fd.
bool NamesFile(int folderFd, const char* name, int fd);

// Removes from folder every file named in the tag's form whose lock it can take, and
// nothing else: a temporary that a live run holds stays.
void RemoveLeftoverTemporaries(const FolderHandle& folder, const std::string& tag);
