#include "JpegHeader.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
// After cstdio, whose FILE it uses.
#include <jpeglib.h>

namespace Gdiplus {
namespace {

constexpr std::size_t kReadBytes = 4096;

// One header read. libjpeg leaves a failing call through longjmp, so nothing here has a
// destructor.
struct HeaderRead {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr input{};
    std::jmp_buf failed{};
    const ReadableFile* file = nullptr;
    std::uint64_t offset = 0; // of the next byte to read into the buffer
    bool created = false;
    JOCTET buffer[kReadBytes];
};

HeaderRead* readOf(j_common_ptr cinfo) {
    return static_cast<HeaderRead*>(cinfo->client_data);
}

void failRead(j_common_ptr cinfo) {
    std::longjmp(readOf(cinfo)->failed, 1);
}

// libvips reads on past a warning; whether its header then matches is not known here.
void noteMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        failRead(cinfo);
    }
}

void startInput(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    HeaderRead* read = readOf(reinterpret_cast<j_common_ptr>(cinfo));
    const std::int64_t got = read->file->readAt(read->buffer, kReadBytes, read->offset);
    if (got <= 0) {
        failRead(reinterpret_cast<j_common_ptr>(cinfo));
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

// 0, or -1 when libjpeg failed or warned.
int readHeader(HeaderRead* read) {
    if (setjmp(read->failed) != 0) {
        return -1;
    }
    jpeg_create_decompress(&read->cinfo);
    read->created = true;
    read->cinfo.src = &read->input;
    jpeg_read_header(&read->cinfo, TRUE);
    return 0;
}

} // namespace

CodecStatus JpegHeader::vouchedSize(const ReadableFile& file, HeaderSize& size) {
    HeaderRead read;
    read.file = &file;
    read.cinfo.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = failRead;
    read.errors.emit_message = noteMessage;
    read.cinfo.client_data = &read;
    read.input.init_source = startInput;
    read.input.fill_input_buffer = fillInput;
    read.input.skip_input_data = skipInput;
    read.input.resync_to_restart = jpeg_resync_to_restart;
    read.input.term_source = endInput;
    const int failed = readHeader(&read);
    size = HeaderSize{static_cast<int>(read.cinfo.image_width),
                      static_cast<int>(read.cinfo.image_height)};
    if (read.created) {
        jpeg_destroy_decompress(&read.cinfo);
    }
    if (failed != 0) {
        return CodecStatus::Declined;
    }
    return CodecStatus::Ok;
}

} // namespace Gdiplus
