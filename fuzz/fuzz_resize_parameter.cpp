// Fuzzes the reading of the resize parameter: any text either selects one of the four
// forms and prints its line, or throws the parameter message; nothing else may happen.
#include "ConsoleCapture.h"
#include "Exception.h"
#include "ImageResizer.h"
#include "TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Korin::ImageResizer resizer;
    const std::wstring parameter =
        TextCodec::decodeUtf8(std::string(reinterpret_cast<const char*>(data), size));
    ConsoleCapture quiet;
    try {
        // The source does not exist, so every form ends at the load.
        resizer.resizeFile(L"/nonexistent/source.png", L"/nonexistent/copy.png", parameter.c_str());
    } catch (Korin::Exception&) {
    }
    return 0;
}
