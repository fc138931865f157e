#include "CopyMetadata.h"

#include "BlobField.h"
#include "ByteReader.h"
#include "ExifBlock.h"
#include "JpegEncoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace Gdiplus {
namespace {

// A kept EXIF block fits one JPEG segment with room for the fields the encoder adds.
constexpr std::size_t kMaxExifBytes = JpegEncoder::kMaxMarkerBytes - 1024;
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";
// The resource that holds IPTC's records.
constexpr unsigned kIptcResource = 0x0404;

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string exifFor(std::string_view source, int width, int height, int orientation,
                    CopyMetadata::Location location) {
    if (source.empty()) {
        return {};
    }
    ExifBlock exif(bytesOf(source), source.size());
    if (!exif.valid()) {
        return {};
    }
    if (location == CopyMetadata::Location::Removed) {
        exif.clear(EXIF_IFD_GPS);
    }
    // The thumbnail shows the source, and these are places in its pixels.
    exif.dropThumbnail();
    exif.remove(EXIF_IFD_EXIF, EXIF_TAG_SUBJECT_AREA);
    exif.remove(EXIF_IFD_EXIF, EXIF_TAG_SUBJECT_LOCATION);
    exif.setInteger(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, static_cast<std::uint32_t>(width));
    exif.setInteger(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<std::uint32_t>(height));
    if (exif.has(EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH)) {
        exif.setInteger(EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, static_cast<std::uint32_t>(width));
    }
    if (exif.has(EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH)) {
        exif.setInteger(EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, static_cast<std::uint32_t>(height));
    }
    if (orientation >= 1 && orientation <= 8) {
        exif.setInteger(EXIF_IFD_0, EXIF_TAG_ORIENTATION, static_cast<std::uint32_t>(orientation));
    } else {
        exif.remove(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    }
    const std::vector<unsigned char> bytes = exif.bytes();
    if (bytes.size() > kMaxExifBytes) {
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

// XMP's location properties, by their usual prefixes.
bool isLocation(std::string_view name) {
    constexpr std::string_view kNames[] = {
        "photoshop:City",
        "photoshop:State",
        "photoshop:Country",
        "Iptc4xmpCore:Location",
        "Iptc4xmpCore:CountryCode",
        "Iptc4xmpExt:LocationCreated",
        "Iptc4xmpExt:LocationShown",
    };
    if (name.starts_with("exif:GPS")) {
        return true;
    }
    for (const std::string_view known : kNames) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsName(char c) {
    return isSpace(c) || c == '/' || c == '>' || c == '=';
}

// Edits an XMP packet: removes the location properties (as attributes or elements) and
// writes the copy's value into the properties that describe its pixels. Fails on markup
// it cannot follow, so that nothing of a packet it misreads is kept.
class XmpEditor {
public:
    XmpEditor(std::string_view packet, bool removeLocation, int width, int height, int orientation)
        : in(packet), removeLocation(removeLocation),
          values{{{"exif:PixelXDimension", std::to_string(width)},
                  {"exif:PixelYDimension", std::to_string(height)},
                  {"tiff:ImageWidth", std::to_string(width)},
                  {"tiff:ImageLength", std::to_string(height)},
                  {"tiff:Orientation",
                   std::to_string(orientation >= 1 && orientation <= 8 ? orientation : 1)}}} {}

    std::optional<std::string> edited() {
        std::string out;
        out.reserve(in.size());
        std::size_t at = 0;
        while (at < in.size()) {
            const std::size_t open = in.find('<', at);
            if (open == in.npos) {
                out.append(in.substr(at));
                break;
            }
            out.append(in.substr(at, open - at));
            const std::optional<std::size_t> next = element(open, out);
            if (!next) {
                return std::nullopt;
            }
            at = *next;
        }
        return out;
    }

private:
    // The end of the markup at open that is no start tag (comment, section, instruction,
    // declaration, end tag), or npos where it is one or is not closed.
    std::size_t otherMarkupEnd(std::size_t open) const {
        const std::string_view rest = in.substr(open);
        const auto after = [&](std::string_view close, std::size_t from) {
            const std::size_t found = in.find(close, open + from);
            return found == in.npos ? in.size() + 1 : found + close.size();
        };
        if (rest.starts_with("<!--")) {
            return after("-->", 4);
        }
        if (rest.starts_with("<![CDATA[")) {
            return after("]]>", 9);
        }
        if (rest.starts_with("<?")) {
            return after("?>", 2);
        }
        if (rest.starts_with("<!") || rest.starts_with("</")) {
            return after(">", 2);
        }
        return in.npos;
    }

    std::string_view nameAt(std::size_t from) const {
        std::size_t end = from;
        while (end < in.size() && !endsName(in[end])) {
            ++end;
        }
        return in.substr(from, end - from);
    }

    const std::string* valueFor(std::string_view name) const {
        for (const auto& [property, value] : values) {
            if (name == property) {
                return &value;
            }
        }
        return nullptr;
    }

    // Copies (edited) or skips the markup at open; the position after it, or nullopt.
    std::optional<std::size_t> element(std::size_t open, std::string& out) {
        if (const std::size_t end = otherMarkupEnd(open); end != in.npos) {
            if (end > in.size()) {
                return std::nullopt;
            }
            out.append(in.substr(open, end - open));
            return end;
        }
        const std::string_view name = nameAt(open + 1);
        if (name.empty()) {
            return std::nullopt;
        }
        if (removeLocation && isLocation(name)) {
            return elementEnd(open);
        }
        std::string tag(1, '<');
        tag.append(name);
        bool selfClosing = false;
        const std::optional<std::size_t> end = attributes(open + 1 + name.size(), tag, selfClosing);
        if (!end) {
            return std::nullopt;
        }
        out.append(tag);
        const std::string* value = valueFor(name);
        if (value == nullptr || selfClosing) {
            return end;
        }
        // A simple value: its text, then the element's end tag.
        const std::size_t textEnd = in.find('<', *end);
        std::string close("</");
        close.append(name).push_back('>');
        if (textEnd == in.npos || in.compare(textEnd, close.size(), close) != 0) {
            return end;
        }
        out.append(*value);
        return textEnd;
    }

    // Copies the attributes from at into tag, edited, through the tag's close.
    std::optional<std::size_t> attributes(std::size_t at, std::string& tag,
                                          bool& selfClosing) const {
        while (true) {
            const std::size_t start = at;
            while (at < in.size() && isSpace(in[at])) {
                ++at;
            }
            if (at >= in.size()) {
                return std::nullopt;
            }
            if (in.compare(at, 2, "/>") == 0 || in[at] == '>') {
                selfClosing = in[at] == '/';
                tag.append(in.substr(at, selfClosing ? 2 : 1));
                return at + (selfClosing ? 2 : 1);
            }
            const std::string_view name = nameAt(at);
            std::size_t equals = at + name.size();
            while (equals < in.size() && isSpace(in[equals])) {
                ++equals;
            }
            std::size_t quote = equals + 1;
            while (quote < in.size() && isSpace(in[quote])) {
                ++quote;
            }
            if (name.empty() || equals >= in.size() || in[equals] != '=' || quote >= in.size() ||
                (in[quote] != '"' && in[quote] != '\'')) {
                return std::nullopt;
            }
            const std::size_t closeQuote = in.find(in[quote], quote + 1);
            if (closeQuote == in.npos) {
                return std::nullopt;
            }
            at = closeQuote + 1;
            if (removeLocation && isLocation(name)) {
                continue;
            }
            if (const std::string* value = valueFor(name)) {
                tag.append(in.substr(start, quote + 1 - start)).append(*value).push_back(in[quote]);
            } else {
                tag.append(in.substr(start, at - start));
            }
        }
    }

    // The position after the element whose start tag is at open, nested ones included.
    std::optional<std::size_t> elementEnd(std::size_t open) const {
        std::size_t depth = 0;
        std::size_t at = open;
        while (true) {
            if (const std::size_t end = otherMarkupEnd(at); end != in.npos) {
                if (end > in.size()) {
                    return std::nullopt;
                }
                if (in.compare(at, 2, "</") == 0 && --depth == 0) {
                    // Its own end tag, or the packet is not well formed.
                    if (nameAt(at + 2) != nameAt(open + 1)) {
                        return std::nullopt;
                    }
                    return end;
                }
                at = end;
            } else {
                std::string ignored;
                bool selfClosing = false;
                const std::optional<std::size_t> tagEnd =
                    attributes(at + 1 + nameAt(at + 1).size(), ignored, selfClosing);
                if (!tagEnd) {
                    return std::nullopt;
                }
                if (!selfClosing) {
                    ++depth;
                } else if (depth == 0) {
                    return tagEnd;
                }
                at = *tagEnd;
            }
            at = in.find('<', at);
            if (at == in.npos) {
                return std::nullopt;
            }
        }
    }

    std::string_view in;
    bool removeLocation;
    std::array<std::pair<std::string_view, std::string>, 5> values;
};

// The records of the IPTC resources of a Photoshop block, or nullopt where it overruns.
std::optional<std::string> photoshopRecords(std::string_view block) {
    ByteReader reader(bytesOf(block), block.size());
    reader.skip(sizeof kPhotoshopSignature);
    std::string records;
    while (reader.left() > 0) {
        if (reader.left() < 7 || reader.text(4) != "8BIM") {
            return std::nullopt;
        }
        const std::uint32_t id = reader.u16be();
        // A Pascal name: its length byte and the name, padded to an even length.
        reader.skip(((reader.u8() + 2) & ~1U) - 1);
        const std::string_view resource = reader.text(reader.u32be());
        if (reader.overrun()) {
            return std::nullopt;
        }
        if (id == kIptcResource) {
            records.append(resource);
        }
        // The pad byte of an odd resource may be missing at the end.
        reader.skip(resource.size() & 1);
    }
    return records;
}

// IPTC's location datasets of the application record: content location code and name,
// city, sublocation, province or state, country code and name.
bool isLocationRecord(unsigned record, unsigned dataset) {
    constexpr unsigned kDatasets[] = {26, 27, 90, 92, 95, 100, 101};
    if (record != 2) {
        return false;
    }
    for (const unsigned known : kDatasets) {
        if (dataset == known) {
            return true;
        }
    }
    return false;
}

// The records kept from the source's IPTC (a Photoshop block or bare records, the latter
// perhaps padded with zeros), or empty where it cannot be read.
std::string iptcFor(std::string_view source, CopyMetadata::Location location) {
    std::optional<std::string> whole;
    if (source.starts_with(std::string_view(kPhotoshopSignature, sizeof kPhotoshopSignature))) {
        whole = photoshopRecords(source);
    } else if (!source.empty() && source[0] == 0x1c) {
        whole = std::string(source);
    }
    if (!whole) {
        return {};
    }
    const std::string_view records = *whole;
    ByteReader reader(bytesOf(records), records.size());
    std::string kept;
    while (reader.left() > 0) {
        const std::size_t at = reader.offset();
        if (records[at] == 0) {
            if (records.find_first_not_of('\0', at) != records.npos) {
                return {};
            }
            break;
        }
        const std::uint32_t tag = reader.u8();
        const std::uint32_t record = reader.u8();
        const std::uint32_t dataset = reader.u8();
        std::uint32_t size = reader.u16be();
        if ((size & 0x8000) != 0) {
            // An extended length: the count of the bytes that hold it.
            const std::uint32_t count = size & 0x7fff;
            if (count == 0 || count > 4) {
                return {};
            }
            size = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                size = size << 8 | reader.u8();
            }
        }
        reader.skip(size);
        if (tag != 0x1c || reader.overrun()) {
            return {};
        }
        if (location == CopyMetadata::Location::Kept || !isLocationRecord(record, dataset)) {
            kept.append(records.substr(at, reader.offset() - at));
        }
    }
    return kept;
}

void setBlob(VipsImage* image, const char* field, const std::string& bytes) {
    if (!bytes.empty()) {
        vips_image_set_blob_copy(image, field, bytes.data(), bytes.size());
    }
}

} // namespace

CopyMetadata CopyMetadata::of(VipsImage* source, int width, int height, int orientation,
                              Location location) {
    CopyMetadata kept;
    kept.exifBlock =
        exifFor(blobField(source, VIPS_META_EXIF_NAME), width, height, orientation, location);
    std::string_view xmp = blobField(source, VIPS_META_XMP_NAME);
    while (!xmp.empty() && xmp.back() == '\0') {
        xmp.remove_suffix(1);
    }
    if (!xmp.empty() && xmp.find('\0') == xmp.npos) {
        XmpEditor editor(xmp, location == Location::Removed, width, height, orientation);
        kept.xmpPacket = editor.edited().value_or(std::string());
    }
    kept.iptc = iptcFor(blobField(source, VIPS_META_IPTC_NAME), location);
    return kept;
}

std::string CopyMetadata::jpegIptc() const {
    if (iptc.empty()) {
        return {};
    }
    std::string block(kPhotoshopSignature, sizeof kPhotoshopSignature);
    block.append("8BIM");
    block.push_back(static_cast<char>(kIptcResource >> 8));
    block.push_back(static_cast<char>(kIptcResource & 0xff));
    // An empty name, padded to two bytes.
    block.append(2, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) {
        block.push_back(static_cast<char>((iptc.size() >> shift) & 0xff));
    }
    block.append(iptc);
    if (iptc.size() % 2 != 0) {
        block.push_back('\0');
    }
    return block.size() <= JpegEncoder::kMaxMarkerBytes ? block : std::string();
}

void CopyMetadata::setFields(VipsImage* image, EncoderFormat format) const {
    switch (format) {
    case EncoderFormat::Gif:
    case EncoderFormat::Bmp:
        return;
    case EncoderFormat::Jpeg:
        setBlob(image, VIPS_META_EXIF_NAME, exifBlock);
        if (xmpPacket.size() + sizeof kXmpNamespace <= JpegEncoder::kMaxMarkerBytes) {
            setBlob(image, VIPS_META_XMP_NAME, xmpPacket);
        }
        setBlob(image, VIPS_META_IPTC_NAME, jpegIptc());
        return;
    case EncoderFormat::Tiff:
        // libvips' TIFF saver writes no EXIF, and only the first quarter of an IPTC block.
        setBlob(image, VIPS_META_XMP_NAME, xmpPacket);
        return;
    default:
        setBlob(image, VIPS_META_EXIF_NAME, exifBlock);
        setBlob(image, VIPS_META_XMP_NAME, xmpPacket);
        return;
    }
}

} // namespace Gdiplus
