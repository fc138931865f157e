// The file services of the system that the program calls, over POSIX. Wide paths are
// turned into file-system bytes by TextCodec, so every existing name can be reached.
#pragma once

#include "WinTypes.h"

#include <string>

class FolderHandle;

// Path text uses this separator everywhere: in joins, checks, patterns and messages.
constexpr WCHAR PATH_SEPARATOR = L'/';
constexpr const WCHAR* PATH_SEPARATOR_TEXT = L"/";

// INVALID_FILE_ATTRIBUTES when the path does not exist; FILE_ATTRIBUTE_DIRECTORY for a
// directory (links followed), FILE_ATTRIBUTE_NORMAL for anything else.
DWORD GetFileAttributesW(const WCHAR* fileName);

// Creates one directory with the process's default mode. Fails when the name exists.
// A null attributes argument means default security; any other is accepted and ignored.
BOOL CreateDirectoryW(const WCHAR* pathName, SECURITY_ATTRIBUTES* securityAttributes);

// Lists every entry of one directory for "dir/*.*" or "dir/*", "." and ".." included,
// sorted by name with ASCII letters folded. Links are followed, but a link back to the
// listed directory or to a leading part of its path carries no directory bit, and a name
// too long for cFileName is left out. INVALID_HANDLE_VALUE when nothing matches or the
// directory cannot be read. Each handle owns its listing; handles are independent.
HANDLE FindFirstFileW(const WCHAR* fileName, WIN32_FIND_DATAW* findFileData);
BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findFileData);
BOOL FindClose(HANDLE findFile);
// The same for a folder already open, read through its handle (the pattern still names it
// for the check of links back up, and for the wildcard); by the pattern alone when the
// handle is closed.
HANDLE FindFirstFileInFolderW(const FolderHandle& folder, const WCHAR* fileName,
                              WIN32_FIND_DATAW* findFileData);

// Lexical full path: joined to the current directory when relative, "." and ".." and
// doubled separators folded, a trailing separator kept, links not resolved. Returns the
// length written, the size needed (terminator included) when the buffer is too small,
// or 0 when the current directory cannot be read.
DWORD GetFullPathNameW(const WCHAR* fileName, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart);

// True for an existing directory, links followed.
BOOL PathIsDirectoryW(const WCHAR* path);
