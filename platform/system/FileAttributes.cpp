#include "FileServices.h"

#include "TextCodec.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

DWORD GetFileAttributesW(const WCHAR* fileName) {
    if (fileName == nullptr) {
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string bytes = TextCodec::encodeUtf8(fileName);
    struct stat status {};
    if (stat(bytes.c_str(), &status) == 0) {
        return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    }
    // A link whose target is gone still names something, as it does on Windows.
    if (lstat(bytes.c_str(), &status) == 0) {
        return FILE_ATTRIBUTE_NORMAL;
    }
    return INVALID_FILE_ATTRIBUTES;
}

BOOL CreateDirectoryW(const WCHAR* pathName, SECURITY_ATTRIBUTES* /*securityAttributes*/) {
    if (pathName == nullptr || *pathName == L'\0') {
        return FALSE;
    }
    const std::string bytes = TextCodec::encodeUtf8(pathName);
    // 0777 lets the process's umask give the default mode.
    return mkdir(bytes.c_str(), 0777) == 0 ? TRUE : FALSE;
}
