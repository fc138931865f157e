// Fuzzes the engine's JPEG header reader on bytes in memory: a size it vouches for must be
// the one libvips' JPEG loader reads from the same header, with the engine's strictness.
#include "CodecOracle.h"
#include "JpegHeader.h"

#include <optional>

namespace {

// The engine's entry point: the size the reader vouches for, if any.
std::optional<Gdiplus::HeaderSize> vouchWithEngine(const ReadableFile& file) {
    Gdiplus::HeaderSize size{};
    if (Gdiplus::JpegHeader::vouchedSize(file, size) != Gdiplus::CodecStatus::Ok) {
        return std::nullopt;
    }
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CodecOracle::checkVouchedSize(data, size, CodecOracle::Loader::Jpeg,
                                  CodecOracle::Vouch::SizeOnly, vouchWithEngine);
    return 0;
}
