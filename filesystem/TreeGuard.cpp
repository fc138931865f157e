#include "TreeGuard.h"

namespace Korin {

// A closed handle keeps the zero identity, which no open folder has.
TreeGuard::TreeGuard(const FolderHandle& imageRoot, const FolderHandle& saveRoot)
    : imageRoot(imageRoot.isOpen() ? imageRoot.identity() : FolderIdentity{}),
      saveRoot(saveRoot.isOpen() ? saveRoot.identity() : FolderIdentity{}),
      saveInImage(imageRoot.isOpen() && saveRoot.liesIn(this->imageRoot)),
      imageInSave(saveRoot.isOpen() && imageRoot.liesIn(this->saveRoot)) {}

TreeGuard::Place TreeGuard::placeOf(const Place& parent,
                                    const FolderIdentity& imageSubfolder) const {
    return Place{parent.inImageTree || imageSubfolder == imageRoot,
                 parent.inSaveTree || imageSubfolder == saveRoot};
}

TreeGuard::Place TreeGuard::placeOf(const FolderHandle& imageFolder) const {
    return Place{imageFolder.isOpen() && imageFolder.liesIn(imageRoot),
                 imageFolder.isOpen() && imageFolder.liesIn(saveRoot)};
}

bool TreeGuard::mayWalk(const Place& place) const {
    // A save folder that encloses the image folder holds the whole image tree, which is
    // walked as usual; anything else of the save tree is reached only through a link.
    return !place.inSaveTree || (place.inImageTree && imageInSave);
}

} // namespace Korin
