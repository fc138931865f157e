#include "JpegHeader.h"

#include "JpegErrors.h"

#include <cstdint>
// After jpeglib.h, whose configuration decides which messages it lists.
#include <jerror.h>

namespace Gdiplus {
namespace {

constexpr std::size_t kReadBytes = 4096;

// One header read. libvips reads on past a warning; whether its header then matches is
// not known here, so a warning fails the read.
struct HeaderRead {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{JpegErrors::Warnings::Fail};
    jpeg_source_mgr input{};
    const ReadableFile* file = nullptr;
    std::uint64_t offset = 0; // of the next byte to read into the buffer
    bool created = false;
    JOCTET buffer[kReadBytes];
};

HeaderRead* readOf(j_common_ptr cinfo) {
    return static_cast<HeaderRead*>(cinfo->client_data);
}

void startInput(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    HeaderRead* read = readOf(reinterpret_cast<j_common_ptr>(cinfo));
    const std::int64_t got = read->file->readAt(read->buffer, kReadBytes, read->offset);
    if (got <= 0) {
        ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    read->offset += static_cast<std::uint64_t>(got);
    read->input.next_input_byte = read->buffer;
    read->input.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

// Skipped markers (EXIF blocks, thumbnails, profiles) are never read.
void skipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) {
        return;
    }
    HeaderRead* read = readOf(reinterpret_cast<j_common_ptr>(cinfo));
    const auto skip = static_cast<std::size_t>(count);
    if (skip <= read->input.bytes_in_buffer) {
        read->input.next_input_byte += skip;
        read->input.bytes_in_buffer -= skip;
        return;
    }
    read->offset += skip - read->input.bytes_in_buffer;
    read->input.bytes_in_buffer = 0;
}

void endInput(j_decompress_ptr) {}

// Whether libjpeg read the header without failing or warning.
bool readHeader(HeaderRead* read) {
    return read->errors.guard([read] {
        jpeg_create_decompress(&read->cinfo);
        read->created = true;
        read->cinfo.src = &read->input;
        jpeg_read_header(&read->cinfo, TRUE);
    });
}

} // namespace

CodecStatus JpegHeader::vouchedSize(const ReadableFile& file, HeaderSize& size) {
    HeaderRead read;
    read.file = &file;
    read.cinfo.err = read.errors.manager();
    read.cinfo.client_data = &read;
    read.input.init_source = startInput;
    read.input.fill_input_buffer = fillInput;
    read.input.skip_input_data = skipInput;
    read.input.resync_to_restart = jpeg_resync_to_restart;
    read.input.term_source = endInput;
    const bool whole = readHeader(&read);
    size = HeaderSize{static_cast<int>(read.cinfo.image_width),
                      static_cast<int>(read.cinfo.image_height)};
    if (read.created) {
        jpeg_destroy_decompress(&read.cinfo);
    }
    if (!whole) {
        return CodecStatus::Declined;
    }
    return CodecStatus::Ok;
}

} // namespace Gdiplus
