// Fuzzes the JPEG copy with arbitrary files at the decoder's own scales: the last byte
// chooses the scale (a JPEG ignores what follows its end). Wherever both the copy and the pipeline
// write a file, the two must be the same byte for byte.
#include "FuzzPicture.h"
#include "ImagePipeline.h"
#include "ImageSaver.h"
#include "JpegCopy.h"
#include "TextCodec.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace {

// A path that cannot be opened yields an empty string, the same as an empty file.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Gdiplus;
    // Made once per process; later inputs reuse the folder and its three file names.
    static const std::string folder = [] {
        char pattern[] = "/tmp/tavro-fuzz-copy-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    FuzzPicture::startLibrary();
    if (size < 1) {
        return 0;
    }
    const std::string input = folder + "/input.jpg";
    const std::string copied = folder + "/copy.jpg";
    const std::string rendered = folder + "/rendered.jpg";
    // Mode wb truncates, so a shorter input keeps no tail of the one before it.
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    std::shared_ptr<const ImageSource> source;
    const std::wstring wide = TextCodec::decodeUtf8(input);
    // The product is taken in 64 bits so that large sides cannot overflow; pictures above 4194304
    // pixels, such as 2048 by 2049, are skipped.
    if (ImageSource::open(wide.c_str(), ImageSource::HeaderRead::Whole, source) != Ok ||
        static_cast<std::int64_t>(source->width()) * source->height() > (1 << 22)) {
        vips_error_clear();
        return 0;
    }
    // The remainder 0 to 3 gives a shrink of 1, 2, 4 or 8: a last byte of 7 leaves 3, hence 8.
    const int shrink = 1 << (data[size - 1] % 4);
    // Division rounds down, so 1001 by 7 at a shrink of 8 becomes 125 by 0 and is turned away
    // below.
    const int width = source->width() / shrink;
    const int height = source->height() / shrink;
    if (width < 1 || height < 1 || !JpegCopy::applies(*source, false, width, height)) {
        vips_error_clear();
        return 0;
    }
    const int orientation = source->orientation();
    JpegCopy copy(*source, width, height, orientation);
    const bool copyWritten = saveJpegCopy(copy, copied) == Ok;
    GObjectRef<VipsImage> pixels;
    MemoryBudget::Reservation reservation;
    // The save runs only once renderScaled has succeeded and filled pixels.
    const bool renderWritten =
        renderScaled(*source, false, width, height, 0, pixels, reservation) == Ok &&
        saveImage(pixels.get(), orientation, EncoderFormat::Jpeg, rendered) == Ok;
    vips_error_clear();
    // A failure on one side alone is no disagreement; only two written files are compared.
    if (copyWritten && renderWritten && contentsOf(copied) != contentsOf(rendered)) {
        std::abort();
    }
    unlink(copied.c_str());
    unlink(rendered.c_str());
    return 0;
}
