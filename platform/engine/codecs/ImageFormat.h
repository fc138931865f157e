// The file formats the engine decodes, told by a file's first bytes alone, and the names
// of the common image forms it does not read. WebP, HEIF (AVIF among them) and JPEG XL are
// read only where the run asks for every format.
#pragma once

#include <optional>
#include <string_view>

namespace Gdiplus {

enum class ImageFormat { Jpeg, Png, Gif, Tiff, Bmp, Webp, Heif, Jxl };

// WebP, HEIF and JPEG XL: the formats read only where every format is asked for.
bool isAddedFormat(ImageFormat format);

// The format whose signature head starts with; none for any other bytes. Sixteen bytes
// are enough for every signature: a WebP file is a RIFF file of form "WEBP", a HEIF file an
// ISO media file whose "ftyp" box names a HEIF or AVIF brand first, a JPEG XL file a bare
// codestream or its container.
std::optional<ImageFormat> imageFormatOf(std::string_view head);

// The name of the image form whose signature head starts with ("WebP", "HEIF" ...) among
// common forms the engine does not decode; empty for any other bytes. Sixteen bytes are
// enough for every signature.
std::string_view otherImageFormatOf(std::string_view head);

} // namespace Gdiplus
