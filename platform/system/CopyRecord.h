// The record of its source that a copy carries, kept as the extended attribute
// user.tavro.source on the copy itself, and the size and modification time of a source
// that such a record names. A file system without extended attributes keeps no record;
// its copies read as having none. Throws only std::bad_alloc.
#pragma once

#include "FolderHandle.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0; // since the epoch
};

// The file a path names, links followed. FALSE when it cannot be read.
BOOL GetFileStamp(const WCHAR* path, FileStamp& stamp);

// Records on the open file fd. FALSE when it could not be kept (no extended attributes
// on this file system, or no room for them).
BOOL WriteCopyRecord(int fd, const std::string& record);

// The record of the regular file name (one path part) of folder; a link is never
// followed. Empty when there is no such file or it carries no record.
std::string ReadCopyRecord(const FolderHandle& folder, const WCHAR* name);
