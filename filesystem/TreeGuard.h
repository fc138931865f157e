// Keeps one resize run out of its own trees: no copy is written into the tree of the
// image folder, and no folder of the save tree is walked as a source. Both are compared by
// real path, so links and spellings of a path cannot hide them.
#pragma once

#include "foundation/Object.h"

#include <string>

namespace Korin {

class TreeGuard : public Object {
public:
    TreeGuard(const wchar_t* imageFolder, const wchar_t* saveFolder);

    // False when the folder that would hold destinationFile lies in the image tree.
    bool mayWrite(const wchar_t* destinationFile) const;
    // False for a folder of the save tree, unless the save folder encloses the image
    // folder and this folder lies in the image tree.
    bool mayWalk(const wchar_t* imageSubfolder) const;

private:
    std::wstring imageRoot;
    std::wstring saveRoot;
};

} // namespace Korin
