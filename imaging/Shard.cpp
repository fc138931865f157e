/*
 * Hashes the path's encoded bytes and compares the remainder with the shard's index.
 */
#include "Shard.h"

#include "TextCodec.h"

namespace Korin {

bool Shard::owns(std::wstring_view relativePath) const {
    return hashOf(TextCodec::encodeUtf8(relativePath)) % shardCount == shardIndex;
}

std::uint64_t Shard::hashOf(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // Without the cast, a negative char would sign-extend into the hash's upper bits.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace Korin
