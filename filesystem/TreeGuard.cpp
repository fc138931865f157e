#include "filesystem/TreeGuard.h"

#include "platform/FileServices.h"

namespace Korin {
namespace {

std::wstring realPathOf(const wchar_t* path) {
    std::wstring real;
    return path != nullptr && GetRealPathNameW(path, real) ? real : std::wstring();
}

bool liesIn(const std::wstring& path, const std::wstring& root) {
    if (root.empty() || path.empty()) {
        return false;
    }
    if (root == PATH_SEPARATOR_TEXT) {
        return true;
    }
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == PATH_SEPARATOR);
}

} // namespace

TreeGuard::TreeGuard(const wchar_t* imageFolder, const wchar_t* saveFolder)
    : imageRoot(realPathOf(imageFolder)), saveRoot(realPathOf(saveFolder)) {}

bool TreeGuard::mayWrite(const wchar_t* destinationFile) const {
    const std::wstring destination = destinationFile == nullptr ? L"" : destinationFile;
    const std::size_t separator = destination.rfind(PATH_SEPARATOR);
    const std::wstring folder = separator == std::wstring::npos ? L"."
                                : separator == 0                ? PATH_SEPARATOR_TEXT
                                                                : destination.substr(0, separator);
    return !liesIn(realPathOf(folder.c_str()), imageRoot);
}

bool TreeGuard::mayWalk(const wchar_t* imageSubfolder) const {
    const std::wstring folder = realPathOf(imageSubfolder);
    if (!liesIn(folder, saveRoot)) {
        return true;
    }
    // A save folder that encloses the image folder holds the whole image tree, which is
    // walked as usual; anything else of the save tree is reached only through a link.
    return liesIn(folder, imageRoot) && liesIn(imageRoot, saveRoot);
}

} // namespace Korin
