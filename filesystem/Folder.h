// A folder path split at its last separator into directory, file name, base name and
// extension, with the existence test and the creation of the directory chain. Owns its
// four texts at any length; splitting never fails and no operation throws an Exception.
#pragma once

#include "Object.h"
#include "WinTypes.h"

#include <string>

namespace Korin {

class Folder : public Object {
public:
    explicit Folder(const wchar_t* path);

    const wchar_t* getDirectory() const { return directory.c_str(); }
    const wchar_t* getFileName() const { return fileName.c_str(); }
    const wchar_t* getBaseName() const { return baseName.c_str(); }
    const wchar_t* getExtension() const { return extension.c_str(); }

    // True when the directory part is empty or names anything that exists, a file too.
    bool exists() const;
    // Creates each missing level of the directory part from the left with the given
    // attributes (null: default security); stops at the first level that cannot be made,
    // keeping those made before it.
    bool createDirectories(SECURITY_ATTRIBUTES* attributes) const;

private:
    std::wstring directory;
    std::wstring fileName;
    std::wstring baseName;
    std::wstring extension;
};

} // namespace Korin
