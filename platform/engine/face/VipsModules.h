// The modules of libvips (its ImageMagick, HEIF and JPEG XL codecs), found beside the
// library and loaded only when first needed: libvips' own start-up would load them all,
// with their libraries. A loaded module stays for the life of the process. Throws nothing.
#pragma once

#include <string>

namespace Gdiplus {

// The file of the module named ("magick", "heif", "jxl"); empty when it is not there.
std::string vipsModuleFile(const char* name);

// Loads the module once for the process, from any thread; true when it is loaded.
bool loadVipsModule(const char* name);

} // namespace Gdiplus
