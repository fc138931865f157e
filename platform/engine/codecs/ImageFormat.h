// The file formats the engine decodes, told by a file's first bytes alone, and the names
// of the common image forms it does not read.
#pragma once

#include <optional>
#include <string_view>

namespace Gdiplus {

enum class ImageFormat { Jpeg, Png, Gif, Tiff, Bmp };

// The format whose signature head starts with; none for any other bytes. Eight bytes
// are enough for every signature.
std::optional<ImageFormat> imageFormatOf(std::string_view head);

// The name of the image form whose signature head starts with ("WebP", "HEIF" ...) among
// common forms the engine does not decode; empty for any other bytes. Sixteen bytes are
// enough for every signature.
std::string_view otherImageFormatOf(std::string_view head);

} // namespace Gdiplus
