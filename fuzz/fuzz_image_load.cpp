// Fuzzes loading and drawing one image from arbitrary bytes: content sniffing, the
// header, the colour-managed load and a small scaled draw saved as PNG.
#include "GdiplusBitmap.h"
#include "GdiplusFlat.h"
#include "ImageResizer.h"
#include "TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct FuzzFolder {
    FuzzFolder() {
        char pattern[] = "/tmp/tavro-fuzz-XXXXXX";
        folder = mkdtemp(pattern);
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
    }
    std::string folder;
    ULONG_PTR token = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder work;
    static Korin::ImageResizer resizer;
    const std::string source = work.folder + "/input.img";
    const std::string copy = work.folder + "/copy.png";
    if (std::FILE* file = std::fopen(source.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const std::wstring wideSource = TextCodec::decodeUtf8(source);
    const std::wstring wideCopy = TextCodec::decodeUtf8(copy);

    const std::unique_ptr<Gdiplus::Bitmap> image(
        Gdiplus::Bitmap::FromFile(wideSource.c_str(), TRUE));
    if (image != nullptr && image->GetLastStatus() == Gdiplus::Ok) {
        const UINT width = image->GetWidth();
        const UINT height = image->GetHeight();
        if (width > 0 && height > 0) {
            const std::unique_ptr<Gdiplus::Bitmap> scaled(
                resizer.scaleImage(*image, width > 16 ? 16 : static_cast<int>(width),
                                   height > 16 ? 16 : static_cast<int>(height)));
            CLSID png{};
            if (scaled != nullptr && scaled->GetLastStatus() == Gdiplus::Ok &&
                resizer.findEncoder(L"PNG", png)) {
                scaled->Save(wideCopy.c_str(), &png, nullptr);
            }
        }
    }
    unlink(copy.c_str());
    return 0;
}
