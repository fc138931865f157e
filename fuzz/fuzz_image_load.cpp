// Fuzzes loading and drawing one image of any format the engine reads (every one, as with
// --all-formats) from arbitrary bytes: content sniffing, the header, the colour-managed
// load and a small scaled draw saved as PNG. The size query's
// open, whose own header readers vouch only for what libvips' header read would give, must
// agree with the colour-managed open, which also refuses pictures too large to decode.
#include "GdiplusBitmap.h"
#include "GdiplusFlat.h"
#include "ImageResizer.h"
#include "TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        // WebP, HEIF and JPEG XL as well, as --all-formats reads them.
        Gdiplus::GdipReadAllFormats(TRUE);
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

    int sizeWidth = 0;
    int sizeHeight = 0;
    const bool sized = resizer.getImageSize(wideSource.c_str(), sizeWidth, sizeHeight);
    const std::unique_ptr<Gdiplus::Bitmap> image(
        Gdiplus::Bitmap::FromFile(wideSource.c_str(), TRUE));
    const bool opened = image != nullptr && image->GetLastStatus() == Gdiplus::Ok;
    constexpr long long kSmall = 1 << 20;
    if (!opened && sized && static_cast<long long>(sizeWidth) * sizeHeight <= kSmall) {
        std::abort();
    }
    if (opened) {
        const UINT width = image->GetWidth();
        const UINT height = image->GetHeight();
        // The colour-managed open gives the picture as it displays: the stored sides, or
        // for orientations 5 to 8 those swapped.
        const bool stored =
            static_cast<UINT>(sizeWidth) == width && static_cast<UINT>(sizeHeight) == height;
        const bool turned =
            static_cast<UINT>(sizeWidth) == height && static_cast<UINT>(sizeHeight) == width;
        if (!sized || (!stored && !turned)) {
            std::abort();
        }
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
