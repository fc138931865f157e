// The metadata a copy keeps: location removed from XMP and IPTC, the pixel fields rewritten,
// and damaged blocks left out whole rather than read past their ends.
#include "CopyMetadata.h"
#include "GObjectRef.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <string>
#include <vips/vips.h>

namespace {

using Gdiplus::CopyMetadata;
using Gdiplus::GObjectRef;
using Location = CopyMetadata::Location;

// Builds a 4 by 4 image carrying the given metadata blocks as raw blobs. An empty string leaves
// its field unset, so a test can supply one kind of block alone.
GObjectRef<VipsImage> sourceWith(const std::string& exif, const std::string& xmp,
                                 const std::string& iptc) {
    GObjectRef<VipsImage> image;
    vips_black(image.out(), 4, 4, nullptr);
    const std::pair<const char*, const std::string*> fields[] = {
        {VIPS_META_EXIF_NAME, &exif}, {VIPS_META_XMP_NAME, &xmp}, {VIPS_META_IPTC_NAME, &iptc}};
    for (const auto& [name, value] : fields) {
        if (!value->empty()) {
            // Not through vips_image_set_blob_copy's EXIF parse, which warns of a damaged block.
            GValue blob = G_VALUE_INIT;
            g_value_init(&blob, VIPS_TYPE_BLOB);
            // The blob owns this duplicate and frees it with g_free, so it must come from GLib's
            // allocator. The image takes its own hold on the value, and the unset below drops the
            // local one.
            vips_value_set_blob_free(&blob, g_memdup2(value->data(), value->size()), value->size());
            vips_image_set(image.get(), name, &blob);
            g_value_unset(&blob);
        }
    }
    return image;
}

CopyMetadata keptOf(const std::string& exif, const std::string& xmp, const std::string& iptc,
                    Location location = Location::Removed) {
    const GObjectRef<VipsImage> source = sourceWith(exif, xmp, iptc);
    // The copy is 30 wide and 20 high with orientation 6, unlike the 4 by 4 source, so the numbers
    // expected in the XMP can only come from these arguments. The source is released on return,
    // while the callers go on reading the result.
    return CopyMetadata::of(source.get(), 30, 20, 6, location);
}

TEST(CopyMetadata, XmpLosesItsLocationAndTellsTheCopysSize) {
    struct Case {
        const char* what;
        std::string packet;
        std::string removed; // the packet kept without location
        std::string kept;    // with location
    };
    // An attribute goes together with the space before it, so the first packet shrinks to <d
    // a='2'/>. Pixel fields are rewritten in both modes. The unclosed location element is refused
    // only when it has to be removed, because only then is its end needed; an open quote, an
    // unclosed comment or a nul spoils the packet in either mode.
    const Case kCases[] = {
        {"attributes", "<d exif:GPSLatitude=\"1\" a='2' photoshop:City = 'X'/>", "<d a='2'/>",
         "<d exif:GPSLatitude=\"1\" a='2' photoshop:City = 'X'/>"},
        {"elements", "<d><photoshop:Country>X</photoshop:Country><dc:t>k</dc:t></d>",
         "<d><dc:t>k</dc:t></d>", "<d><photoshop:Country>X</photoshop:Country><dc:t>k</dc:t></d>"},
        {"a structure, nested",
         "<d><Iptc4xmpExt:LocationCreated><rdf:Bag><rdf:li Iptc4xmpExt:City='X'/>"
         "<rdf:li><b>y</b></rdf:li></rdf:Bag></Iptc4xmpExt:LocationCreated><e/></d>",
         "<d><e/></d>",
         "<d><Iptc4xmpExt:LocationCreated><rdf:Bag><rdf:li Iptc4xmpExt:City='X'/>"
         "<rdf:li><b>y</b></rdf:li></rdf:Bag></Iptc4xmpExt:LocationCreated><e/></d>"},
        {"pixel fields",
         "<d exif:PixelXDimension='4000' tiff:Orientation=\"1\"><tiff:ImageLength>3000"
         "</tiff:ImageLength></d>",
         "<d exif:PixelXDimension='30' tiff:Orientation=\"6\"><tiff:ImageLength>20"
         "</tiff:ImageLength></d>",
         "<d exif:PixelXDimension='30' tiff:Orientation=\"6\"><tiff:ImageLength>20"
         "</tiff:ImageLength></d>"},
        {"comments, instructions and sections are text",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><!-- <exif:GPSAltitude> -->"
         "<d><![CDATA[<photoshop:City>]]></d>",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><!-- <exif:GPSAltitude> -->"
         "<d><![CDATA[<photoshop:City>]]></d>",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><!-- <exif:GPSAltitude> -->"
         "<d><![CDATA[<photoshop:City>]]></d>"},
        // Markup it cannot follow is left out whole.
        {"an open quote", "<d a='1><exif:GPSLatitude>1</exif:GPSLatitude></d>", "", ""},
        {"an unclosed location element", "<d><photoshop:City>X</d>", "",
         "<d><photoshop:City>X</d>"},
        {"an unclosed comment", "<d><!-- x", "", ""},
        {"a nul inside", std::string("<d>\0</d>", 8), "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keptOf("", c.packet, "").xmp(), c.removed);
        EXPECT_EQ(keptOf("", c.packet, "", Location::Kept).xmp(), c.kept);
    }
}

// One IPTC record: the marker 0x1c, record number 2, the dataset, a two-byte big-endian length and
// the value. The high length byte is fixed at 0, so a value must stay below 256 bytes.
std::string record(int dataset, const std::string& value) {
    return std::string{0x1c, 2, static_cast<char>(dataset), 0, static_cast<char>(value.size())} +
           value;
}

TEST(CopyMetadata, IptcKeepsItsRecordsButTheLocationAndRefusesOverruns) {
    // Datasets 90, 101 and 26 count as location and go; 116 and 80 stay, in their old order. That
    // takes 32 bytes down to 14.
    const std::string records =
        record(116, "(c)") + record(90, "X") + record(101, "Y") + record(80, "Z") + record(26, "W");
    const std::string kept = record(116, "(c)") + record(80, "Z");
    struct Case {
        const char* what;
        std::string block;
        std::string removed;
        std::string located;
    };
    // Two resources follow the 14-byte signature. The first, 0x040c, holds one byte, z, and a pad
    // byte to make its data even; the second, 0x0404, holds the records. The explicit lengths 28
    // and 11 keep the embedded nuls, and the size appended next is the last byte of the four-byte
    // resource length, 32 here.
    const std::string photoshop = std::string("Photoshop 3.0\0"
                                              "8BIM\x04\x0c\0\0\0\0\0\x01z\0",
                                              28) +
                                  std::string("8BIM\x04\x04\0\0\0\0\0", 11) +
                                  static_cast<char>(records.size()) + records +
                                  std::string(records.size() % 2, '\0');
    // The overlong record declares 9 bytes and holds one. The extended length spells 1 in five
    // bytes, which would fit the data, so it is the width of the length that is refused. Cutting 4
    // bytes off the Photoshop block leaves 28 of the declared 32. In each of these cases the good
    // records are not salvaged either.
    const Case kCases[] = {
        {"bare records, padded", records + std::string(3, '\0'), kept, records},
        {"a Photoshop block, other resources dropped", photoshop, kept, records},
        {"a length past the end", records + std::string{0x1c, 2, 5, 0, 9, 'a'}, "", ""},
        {"an extended length of five bytes", std::string{0x1c, 2, 5, '\x80', 5, 0, 0, 0, 0, 1, 'a'},
         "", ""},
        {"a resource past the end", photoshop.substr(0, photoshop.size() - 4), "", ""},
        {"something else", "not IPTC", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keptOf("", "", c.block).iptcRecords(), c.removed);
        EXPECT_EQ(keptOf("", "", c.block, Location::Kept).iptcRecords(), c.located);
    }
    // A JPEG's segment wraps the records as the one IPTC resource.
    EXPECT_EQ(keptOf("", "", records).jpegIptc(), std::string("Photoshop 3.0\0"
                                                              "8BIM\x04\x04\0\0\0\0\0",
                                                              25) +
                                                      static_cast<char>(kept.size()) + kept +
                                                      std::string(kept.size() % 2, '\0'));
}

TEST(CopyMetadata, DamagedExifIsLeftOutAndTheRestKept) {
    const std::string good = photoMetadata(true).exif;
    const std::string header("Exif\0\0", 6);
    // The last block is big-endian and places its first IFD at offset 0xfffffff0, far past its end
    // and close enough to the 32-bit limit for a small addition to wrap.
    const std::string kCases[] = {
        "not EXIF at all",
        header + "II*\0",
        // An IFD claiming 65535 entries that are not there.
        header + std::string("II*\0\x08\0\0\0\xff\xff", 10),
        header + std::string("MM\0*\xff\xff\xff\xf0", 8),
    };
    for (const std::string& exif : kCases) {
        SCOPED_TRACE(exif);
        // The small XMP packet travels along to show that a damaged EXIF block does not take the
        // other metadata with it.
        const CopyMetadata kept = keptOf(exif, "<d/>", "");
        EXPECT_EQ(kept.exif(), "");
        EXPECT_EQ(kept.xmp(), "<d/>");
    }
    // A block cut short keeps what libexif could read of it, and never more.
    for (std::size_t size = 0; size < good.size(); size += 7) {
        // The bound is the whole good block plus 256 bytes, not the length of the prefix, so a
        // rewritten block may come out larger than its cut input.
        EXPECT_LE(keptOf(good.substr(0, size), "", "").exif().size(), good.size() + 256);
    }
    // Without this the loop above would also pass if EXIF were dropped every time.
    EXPECT_NE(keptOf(good, "", "").exif(), "");
}

// A packet of megabytes is edited in one pass and kept whole where nothing is removed.
TEST(CopyMetadata, AHugeXmpPacketIsEditedInOnePass) {
    // The location attribute sits at the very front, so all that follows has to move up. With
    // 200000 elements of 24 characters that is about 4.8 million; the test compares only the text,
    // so repeated passes would show as a long run, not as a failure.
    std::string packet = "<d exif:GPSLatitude='1'>";
    std::string expected = "<d>";
    for (int i = 0; i < 200000; ++i) {
        packet += "<rdf:li>keyword</rdf:li>";
        expected += "<rdf:li>keyword</rdf:li>";
    }
    packet += "</d>";
    expected += "</d>";
    EXPECT_EQ(keptOf("", packet, "").xmp(), expected);
}

} // namespace
