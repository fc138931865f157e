// Fuzzes the engine's PNG header reader on bytes in memory: a size it vouches for must be
// the one libvips' PNG loader reads from the same header, with the engine's strictness.
#include "CodecOracle.h"
#include "PngHeader.h"

#include <optional>

namespace {

// The engine's entry point: the size the reader vouches for, if any.
std::optional<Gdiplus::HeaderSize> vouchWithEngine(const ReadableFile& file) {
    Gdiplus::HeaderSize size{};
    if (Gdiplus::PngHeader::vouchedSize(file, size) != Gdiplus::CodecStatus::Ok) {
        return std::nullopt;
    }
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CodecOracle::checkVouchedSize(data, size, CodecOracle::Loader::Png,
                                  CodecOracle::Vouch::SizeOnly, vouchWithEngine);
    return 0;
}
