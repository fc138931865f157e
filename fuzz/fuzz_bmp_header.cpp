// Fuzzes the engine's BMP header reader on bytes in memory: a size it vouches for must be
// the one ImageMagick's BMP reader gives through libvips with the engine's strictness, and
// that reader must read the whole picture.
#include "BmpHeader.h"
#include "CodecOracle.h"

#include <optional>

namespace {

// The engine's entry point: the size the reader vouches for, if any.
std::optional<Gdiplus::HeaderSize> vouchWithEngine(const ReadableFile& file) {
    Gdiplus::HeaderSize size{};
    if (Gdiplus::BmpHeader::vouchedSize(file, size) != Gdiplus::CodecStatus::Ok) {
        return std::nullopt;
    }
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CodecOracle::checkVouchedSize(data, size, CodecOracle::Loader::Magick,
                                  CodecOracle::Vouch::WholePicture, vouchWithEngine);
    return 0;
}
