// One shard of a resize split over many runs: the files whose path relative to the image
// folder hashes to the shard's index modulo the shard count. The hash is FNV-1a 64 over
// the path's file-system bytes, folders joined by '/', so every machine picks the same
// files whatever the order of listing and whichever other shards run. Throws nothing.
#pragma once

#include "Object.h"

#include <cstdint>
#include <string_view>

namespace Korin {

class Shard : public Object {
public:
    // index < count, count >= 1.
    Shard(std::uint32_t index, std::uint32_t count) : shardIndex(index), shardCount(count) {}

    // relativePath: "sub/a.jpg" for the file a.jpg in the subfolder sub of the image folder.
    bool owns(std::wstring_view relativePath) const;

    std::uint32_t index() const { return shardIndex; }
    std::uint32_t count() const { return shardCount; }

    static std::uint64_t hashOf(std::string_view bytes);

private:
    std::uint32_t shardIndex;
    std::uint32_t shardCount;
};

} // namespace Korin
