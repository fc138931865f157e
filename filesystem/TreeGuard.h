// Keeps one resize run out of its own trees: no copy is written into the tree of the
// image folder, and no folder of the save tree is walked as a source. Folders are compared
// by identity, so links and spellings of a path cannot hide them. Each folder's place
// follows from its parent's; only a folder reached through a link is looked up afresh.
#pragma once

#include "FolderHandle.h"
#include "Object.h"

namespace Korin {

class TreeGuard : public Object {
public:
    // Where an image folder lies.
    struct Place {
        bool inImageTree = false;
        bool inSaveTree = false;
    };

    // Either folder may be closed when it could not be opened; nothing then matches it.
    TreeGuard(const FolderHandle& imageRoot, const FolderHandle& saveRoot);

    bool saveRootInImageTree() const { return saveInImage; }
    // A save subfolder reached from its parent without a link.
    bool inImageTree(bool parentInImageTree, const FolderIdentity& saveSubfolder) const {
        return parentInImageTree || saveSubfolder == imageRoot;
    }

    Place imageRootPlace() const { return Place{true, imageInSave}; }
    // An image subfolder that is no link, from its parent's place.
    Place placeOf(const Place& parent, const FolderIdentity& imageSubfolder) const;
    // An image folder reached through a link.
    Place placeOf(const FolderHandle& imageFolder) const;
    // False for a folder of the save tree, unless the save folder encloses the image
    // folder and this folder lies in the image tree.
    bool mayWalk(const Place& place) const;

private:
    FolderIdentity imageRoot;
    FolderIdentity saveRoot;
    bool saveInImage;
    bool imageInSave;
};

} // namespace Korin
