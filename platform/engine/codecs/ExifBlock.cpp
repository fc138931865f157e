/*
 * Wraps one libexif data object and the allocator it was made with. A constructor leaves it with
 * the mandatory fields or, where the bytes gave no field, empty, which valid() tells apart. Both
 * setters get their field from entryOf(), which hands back an entry with room for a value, and
 * write it in the block's byte order. bytes() writes out what the folders hold at that moment, so
 * edits come before it.
 */
#include "ExifBlock.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace Gdiplus {
namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// libexif takes a block's size as an unsigned int.
constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

// One value at least, of one of the formats a setter writes.
bool holdsValue(const ExifEntry* entry, std::array<ExifFormat, 2> formats) {
    // The setters write the first value straight into entry->data, so size must cover it: a LONG
    // entry of 2 bytes is refused, as it needs 4.
    return (entry->format == formats[0] || entry->format == formats[1]) && entry->data != nullptr &&
           entry->components >= 1 &&
           entry->size >= static_cast<unsigned>(exif_format_get_size(entry->format));
}

} // namespace

ExifBlock::ExifBlock() : memory(exif_mem_new_default()), data(exif_data_new_mem(memory)) {
    if (data == nullptr) {
        // No destructor runs for an object whose constructor throws, so the allocator is let go by
        // hand.
        release();
        throw std::bad_alloc();
    }
    exif_data_set_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    exif_data_fix(data);
}

ExifBlock::ExifBlock(const unsigned char* bytes, std::size_t size)
    : memory(exif_mem_new_default()), data(exif_data_new_mem(memory)) {
    if (data == nullptr) {
        release();
        throw std::bad_alloc();
    }
    // As libvips reads a block: unknown fields are ignored, the rest kept as found, then the
    // mandatory fields added.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Such a block stays without fields. The limit also keeps the size within an unsigned int once
    // the 6 header bytes are added below.
    if (size >= kMaxBytes) {
        return;
    }
    if (size > sizeof kExifHeader && std::memcmp(bytes, kExifHeader, sizeof kExifHeader) == 0) {
        exif_data_load_data(data, bytes, static_cast<unsigned>(size));
    } else if (size >= 8) {
        // A bare TIFF structure, as a PNG's eXIf chunk holds it.
        std::vector<unsigned char> block(kExifHeader, kExifHeader + sizeof kExifHeader);
        block.insert(block.end(), bytes, bytes + size);
        exif_data_load_data(data, block.data(), static_cast<unsigned>(block.size()));
    }
    // Fixing an empty block would add the mandatory fields and make valid() true for bytes that
    // held none.
    if (valid()) {
        exif_data_fix(data);
    }
}

ExifBlock::~ExifBlock() {
    release();
}

bool ExifBlock::valid() const {
    for (const ExifContent* content : data->ifd) {
        if (content != nullptr && content->count != 0) {
            return true;
        }
    }
    return false;
}

void ExifBlock::setInteger(ExifIfd ifd, ExifTag tag, std::uint32_t value) {
    ExifEntry* entry = entryOf(ifd, tag, {EXIF_FORMAT_SHORT, EXIF_FORMAT_LONG});
    const ExifByteOrder order = exif_data_get_byte_order(data);
    // An entry found as SHORT stays SHORT, so value must then be at most 65535.
    if (entry->format == EXIF_FORMAT_SHORT) {
        exif_set_short(entry->data, order, static_cast<ExifShort>(value));
    } else if (entry->format == EXIF_FORMAT_LONG) {
        exif_set_long(entry->data, order, value);
    }
}

void ExifBlock::setRational(ExifIfd ifd, ExifTag tag, double value) {
    ExifEntry* entry = entryOf(ifd, tag, {EXIF_FORMAT_RATIONAL, EXIF_FORMAT_RATIONAL});
    const ExifByteOrder order = exif_data_get_byte_order(data);
    const ExifRational old = exif_get_rational(entry->data, order);
    // The zero test comes first because the division needs another denominator. A value of 72
    // leaves 72/1 alone; 2.8346 becomes 2834/1000, the cast dropping the rest. value must lie from
    // 0 to below 4294967.296 to fit the numerator.
    if (old.denominator == 0 ||
        std::fabs(static_cast<double>(old.numerator) / old.denominator - value) > 0.0001) {
        const ExifRational rational = {static_cast<ExifLong>(value * 1000.0), 1000};
        exif_set_rational(entry->data, order, rational);
    }
}

bool ExifBlock::has(ExifIfd ifd, ExifTag tag) const {
    return exif_content_get_entry(data->ifd[ifd], tag) != nullptr;
}

void ExifBlock::remove(ExifIfd ifd, ExifTag tag) {
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag)) {
        exif_content_remove_entry(data->ifd[ifd], entry);
    }
}

void ExifBlock::clear(ExifIfd ifd) {
    ExifContent* content = data->ifd[ifd];
    while (content->count != 0) {
        exif_content_remove_entry(content, content->entries[content->count - 1]);
    }
}

void ExifBlock::dropThumbnail() {
    if (data->data != nullptr) {
        exif_mem_free(memory, data->data);
        // Cleared so that the later unref does not free the thumbnail again.
        data->data = nullptr;
    }
    data->size = 0;
    clear(EXIF_IFD_1);
}

std::vector<unsigned char> ExifBlock::bytes() const {
    unsigned char* saved = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data, &saved, &length);
    if (saved == nullptr) {
        throw std::bad_alloc();
    }
    std::vector<unsigned char> block(saved, saved + length);
    exif_mem_free(memory, saved);
    return block;
}

ExifEntry* ExifBlock::entryOf(ExifIfd ifd, ExifTag tag, std::array<ExifFormat, 2> formats) {
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (entry != nullptr && !holdsValue(entry, formats)) {
        exif_content_remove_entry(data->ifd[ifd], entry);
        entry = nullptr;
    }
    if (entry == nullptr) {
        entry = exif_entry_new_mem(memory);
        if (entry == nullptr) {
            throw std::bad_alloc();
        }
        entry->tag = tag;
        exif_content_add_entry(data->ifd[ifd], entry);
        // Comes after the add, since libexif learns the byte order of the default value through
        // the entry's folder.
        exif_entry_initialize(entry, tag);
        // The folder holds its own reference, so only the maker's goes; the pointer returned stays
        // good until the entry is removed.
        exif_entry_unref(entry);
    }
    // Also ends here when libexif has no default of these formats for tag.
    if (!holdsValue(entry, formats)) {
        throw std::bad_alloc();
    }
    return entry;
}

void ExifBlock::release() {
    if (data != nullptr) {
        exif_data_unref(data);
    }
    exif_mem_unref(memory);
}

} // namespace Gdiplus
