// The file formats the engine decodes, told by a file's first bytes alone.
#pragma once

#include <optional>
#include <string_view>

namespace Gdiplus {

enum class ImageFormat { Jpeg, Png, Gif, Tiff, Bmp };

// The format whose signature head starts with; none for any other bytes. Eight bytes
// are enough for every signature.
std::optional<ImageFormat> imageFormatOf(std::string_view head);

} // namespace Gdiplus
