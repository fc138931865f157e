// Reads a file's fields in order from the bytes it was given and never past their end.
// A read beyond the end gives zeros or an empty span and leaves the reader overrun for
// good, so a parser checks overrun() once after a run of fields. Owns nothing; throws
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Gdiplus {

class ByteReader {
public:
    using Bytes = std::span<const unsigned char>;

    ByteReader() = default;
    explicit ByteReader(Bytes bytes) : all(bytes) {}
    ByteReader(const unsigned char* data, std::size_t size) : all(data, size) {}

    // Whether a read went past the end.
    bool overrun() const { return failed; }
    std::size_t left() const { return failed ? 0 : all.size() - position; }
    // The bytes read or skipped so far.
    std::size_t offset() const { return position; }
    std::size_t size() const { return all.size(); }

    std::uint32_t u8() { return take<1>() ? all[position - 1] : 0; }
    std::uint32_t u16le() {
        const unsigned char* p = take<2>();
        return p == nullptr ? 0 : static_cast<std::uint32_t>(p[0]) | std::uint32_t{p[1]} << 8;
    }
    std::uint32_t u32le() {
        const unsigned char* p = take<4>();
        return p == nullptr ? 0
                            : static_cast<std::uint32_t>(p[0]) | std::uint32_t{p[1]} << 8 |
                                  std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
    std::uint32_t u16be() {
        const unsigned char* p = take<2>();
        return p == nullptr ? 0 : std::uint32_t{p[0]} << 8 | static_cast<std::uint32_t>(p[1]);
    }
    std::uint32_t u32be() {
        const unsigned char* p = take<4>();
        return p == nullptr ? 0
                            : std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                  std::uint32_t{p[2]} << 8 | static_cast<std::uint32_t>(p[3]);
    }

    // The bytes not read yet; reads nothing.
    Bytes rest() const { return failed ? Bytes() : all.subspan(position); }
    // The next count bytes, or an empty span when fewer are left.
    Bytes bytes(std::size_t count) {
        if (failed || count > all.size() - position) {
            failed = true;
            return {};
        }
        const Bytes piece = all.subspan(position, count);
        position += count;
        return piece;
    }
    // The next count bytes as text, such as a chunk's type.
    std::string_view text(std::size_t count) {
        const Bytes piece = bytes(count);
        return {reinterpret_cast<const char*>(piece.data()), piece.size()};
    }
    void skip(std::size_t count) { bytes(count); }
    // A reader of the next count bytes alone (a chunk, a segment); an overrun one when
    // fewer are left.
    ByteReader sub(std::size_t count) {
        ByteReader part(bytes(count));
        part.failed = failed;
        return part;
    }
    // Moves to offset from the start; past the end, the reader is overrun.
    void seek(std::size_t offset) {
        if (failed || offset > all.size()) {
            failed = true;
            return;
        }
        position = offset;
    }
    // Whether the bytes from here start with prefix; reads nothing.
    bool startsWith(std::string_view prefix) const {
        return !failed && prefix.size() <= all.size() - position &&
               std::string_view(reinterpret_cast<const char*>(all.data()) + position,
                                prefix.size()) == prefix;
    }

private:
    template <std::size_t Count> const unsigned char* take() {
        if (failed || Count > all.size() - position) {
            failed = true;
            return nullptr;
        }
        const unsigned char* p = all.data() + position;
        position += Count;
        return p;
    }

    Bytes all;
    std::size_t position = 0;
    bool failed = false;
};

} // namespace Gdiplus
