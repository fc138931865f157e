// The shard hash is FNV-1a 64 over the relative path's file-system bytes: the published
// test values, and bytes that are not UTF-8 hashed as the bytes themselves.
#include "Shard.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

using Korin::Shard;

TEST(Shard, HashIsFnv1a64) {
    struct Case {
        std::string_view bytes;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        EXPECT_EQ(Shard::hashOf(c.bytes), c.hash);
    }
}

TEST(Shard, OwnsByTheHashOfThePathBytes) {
    struct Case {
        std::string path;    // file-system bytes
        std::uint32_t owner; // of 4 shards
    };
    const Case cases[] = {
        {"holiday/beach.JPG", 2}, // hash 0x141411d8a8ba322a
        {"caf\xc3\xa9.png", 0},   // UTF-8 bytes, hash 0xfe248b90b5f2035c
        {"x\xff.png", 1},         // a byte that is not UTF-8, hash 0xfebf0d009492c4cd
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::wstring wide = TextCodec::decodeUtf8(c.path);
        for (std::uint32_t index = 0; index < 4; ++index) {
            EXPECT_EQ(Shard(index, 4).owns(wide), index == c.owner) << index;
        }
        EXPECT_TRUE(Shard(0, 1).owns(wide));
    }
}
