// The folders a walk is in, from its top folder down to the one being listed, by
// identity. The listing already reports a link back up the path as no folder; this
// catches what it cannot resolve by path (a chain of more links than one path may pass),
// so that no walk runs in a circle.
#pragma once

#include "FolderHandle.h"
#include "Object.h"

#include <cstdint>
#include <set>
#include <utility>

namespace Korin {

class FolderChain : public Object {
public:
    // A closed handle is never part of the chain.
    bool contains(const FolderHandle& folder) const {
        return folder.isOpen() && identities.count(keyOf(folder)) != 0;
    }
    void enter(const FolderHandle& folder) {
        if (folder.isOpen()) {
            identities.insert(keyOf(folder));
        }
    }
    void leave(const FolderHandle& folder) {
        if (folder.isOpen()) {
            identities.erase(keyOf(folder));
        }
    }

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    static Key keyOf(const FolderHandle& folder) {
        return {folder.identity().device, folder.identity().inode};
    }

    std::set<Key> identities;
};

} // namespace Korin
