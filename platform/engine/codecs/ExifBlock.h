// An EXIF block edited with libexif: a new one holding the mandatory fields of a compressed
// picture, as libvips' JPEG saver makes it, or one read from a source's bytes. Its fields are
// set, removed, and the block written out with the "Exif" header a JPEG segment starts with.
// Throws only std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <libexif/exif-data.h>
#include <string>
#include <vector>

namespace Gdiplus {

class ExifBlock {
public:
    // The mandatory fields, little-endian.
    ExifBlock();
    // The block in bytes, with or without the "Exif" header; valid() tells whether libexif
    // found a field in it.
    ExifBlock(const unsigned char* bytes, std::size_t size);
    ExifBlock(const ExifBlock&) = delete;
    ExifBlock& operator=(const ExifBlock&) = delete;
    ~ExifBlock();

    bool valid() const;

    // Sets a short or long field, made with libexif's default where the block has none.
    void setInteger(ExifIfd ifd, ExifTag tag, std::uint32_t value);
    // libexif's default of 72/1 stays unless the value differs from it; libvips then
    // writes thousandths.
    void setRational(ExifIfd ifd, ExifTag tag, double value);
    bool has(ExifIfd ifd, ExifTag tag) const;
    void remove(ExifIfd ifd, ExifTag tag);
    // Every field of the folder goes; libexif writes no pointer to an empty one.
    void clear(ExifIfd ifd);
    // The thumbnail's bytes and its folder.
    void dropThumbnail();

    // The block with the "Exif" header.
    std::vector<unsigned char> bytes() const;

private:
    // The entry, made with libexif's default value where the block has none or one that
    // holds no value of the formats given.
    ExifEntry* entryOf(ExifIfd ifd, ExifTag tag, std::array<ExifFormat, 2> formats);
    void release();

    ExifMem* memory;
    ExifData* data;
};

} // namespace Gdiplus
