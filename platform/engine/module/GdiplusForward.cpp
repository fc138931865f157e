// The program's flat calls. The header-only open of a file whose size the engine's own header
// reader vouches for is answered here without libvips, as is the encoder list
// (ImageEncoderList); every other
// call goes to the engine's libvips module (EngineLoader). Every image handed out is a
// FaceImage, which holds the module's image, made when first needed.
#include "GdiplusFlat.h"

#include "EngineLoader.h"
#include "HeaderReaders.h"
#include "StartupInput.h"
#include "TextCodec.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace Gdiplus {
namespace {

// Has two states: with an engine image, which it owns and which answers everything, or with only a
// file name and size. It moves from the second to the first when a call needs the picture itself,
// and never back.
class FaceImage : public GpBitmap {
public:
    explicit FaceImage(GpImage* engine) : engine(engine) {}
    FaceImage(const WCHAR* file, HeaderSize size) : file(file), size(size) {}

    static FaceImage* of(GpImage* image) { return static_cast<FaceImage*>(image); }

    GpImage* engine = nullptr; // the module's image; null while only the size is known
    std::wstring file;         // the file a header-only image was opened from
    HeaderSize size{0, 0};
};

// Each startup hands out this same token; startCount alone tells how many are outstanding.
constexpr ULONG_PTR startedToken = 1;
int startCount = 0;
std::mutex startLock; // guards startCount

// The failure the calling thread's last call gave without the module's help.
thread_local std::string faceReason;

// Keeps exceptions from crossing the flat calls. Only std::bad_alloc becomes a status; as the
// function is noexcept, any other exception ends the process.
template <typename Call> Status withoutThrowing(Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        faceReason = "the memory it needs cannot be had";
        return OutOfMemory;
    }
}

// The module's table, or null with the reason recorded.
const EngineEntries* engineOrFailure() {
    // This opens the module if nothing has yet, so paths that can do without it use
    // EngineLoader::openedEntries() instead.
    const EngineEntries* engine = EngineLoader::entries();
    if (engine == nullptr) {
        faceReason = EngineLoader::failure();
    }
    return engine;
}

// Calls call with the module's table and the module's image behind image, which is opened
// from its file when only the size was read here.
template <typename Call> Status onEngineImage(GpImage* image, const Call& call) noexcept {
    if (image == nullptr) {
        return InvalidParameter;
    }
    return withoutThrowing([&] {
        const EngineEntries* engine = engineOrFailure();
        if (engine == nullptr) {
            return GdiplusNotInitialized;
        }
        FaceImage* face = FaceImage::of(image);
        // The plain open is the right one here, because createFromFile makes size-only images for
        // opens that are not colour-managed. A failed open leaves engine null, so the file is
        // tried again by the next call; after a success the image is kept and later calls reuse
        // it.
        if (face->engine == nullptr) {
            GpBitmap* bitmap = nullptr;
            if (const Status status = engine->createBitmapFromFile(face->file.c_str(), &bitmap);
                status != Ok) {
                return status;
            }
            face->engine = bitmap;
        }
        return call(*engine, face->engine);
    });
}

// Wraps the module's new image; disposes of it when the wrapper cannot be had.
Status wrapped(const EngineEntries* engine, Status status, GpBitmap* made, GpBitmap** bitmap) {
    // On failure *bitmap is not touched; the callers have already set it to null.
    if (status != Ok) {
        return status;
    }
    *bitmap = new (std::nothrow) FaceImage(made);
    if (*bitmap == nullptr) {
        // Until the wrapper exists nobody else owns the module's image, so it would leak without
        // this.
        engine->disposeImage(made);
        return OutOfMemory;
    }
    return Ok;
}

// A side of the size read here, or the module's answer.
template <typename Call>
Status sideOf(GpImage* image, UINT* side, int HeaderSize::*read, Call EngineEntries::*engineCall) {
    // The two member pointers pick the same side in both places: width pairs with getImageWidth,
    // height with getImageHeight. An image known only as 640 x 480 answers 640 or 480 without the
    // module being opened.
    if (image == nullptr || side == nullptr) {
        return InvalidParameter;
    }
    const FaceImage* face = FaceImage::of(image);
    if (face->engine == nullptr) {
        *side = static_cast<UINT>(face->size.*read);
        return Ok;
    }
    // No null check is needed: a non-null engine image came from the module's table, and
    // EngineLoader does not withdraw a table once published.
    return (EngineLoader::openedEntries()->*engineCall)(face->engine, side);
}

Status createFromFile(const WCHAR* filename, GpBitmap** bitmap, bool colourManaged) {
    if (filename == nullptr || bitmap == nullptr) {
        return InvalidParameter;
    }
    *bitmap = nullptr;
    faceReason.clear();
    // A colour-managed open goes to the module, since its sides may be swapped by the orientation,
    // which a size-only FaceImage does not hold.
    if (!colourManaged) {
        if (const std::optional<HeaderSize> size =
                HeaderReaders::vouchedFileSize(TextCodec::encodeUtf8(filename))) {
            // Asks for the table only if it is already there; entries() would open the module
            // merely to clear a text.
            if (const EngineEntries* engine = EngineLoader::openedEntries()) {
                // As the module's own open would, the call clears an earlier reason.
                engine->takeFailureReason();
            }
            *bitmap = new FaceImage(filename, *size);
            return Ok;
        }
    }
    const EngineEntries* engine = engineOrFailure();
    if (engine == nullptr) {
        return GdiplusNotInitialized;
    }
    GpBitmap* made = nullptr;
    // Whichever open is used, the result is wrapped, so callers hold a FaceImage in both cases and
    // FaceImage::of stays valid.
    const Status status = colourManaged ? engine->createBitmapFromFileICM(filename, &made)
                                        : engine->createBitmapFromFile(filename, &made);
    return wrapped(engine, status, made, bitmap);
}

} // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* /*output*/) {
    if (const Status status = startupInputStatus(token, input); status != Ok) {
        return status;
    }
    // Only the count changes here; the module is opened later, by the first call that needs it.
    const std::lock_guard hold(startLock);
    ++startCount;
    *token = startedToken;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    const std::lock_guard hold(startLock);
    // A foreign token or a surplus shutdown changes nothing, so the count cannot fall below zero.
    // After two startups the first shutdown takes it from 2 to 1, and the second reaches 0 and
    // ends libvips.
    if (token == startedToken && startCount > 0 && --startCount == 0) {
        EngineLoader::shutdown();
    }
}

// Lets a program open the module at a moment of its choosing, which matters because libvips has to
// be started before other threads are.
Status GdiplusStartEngine() {
    return withoutThrowing(
        [] { return engineOrFailure() != nullptr ? Ok : GdiplusNotInitialized; });
}

Status GdiplusStartEngineFor(const WCHAR* filename) {
    if (filename == nullptr) {
        return InvalidParameter;
    }
    return withoutThrowing([&] {
        // The same test as in createFromFile, so the module is opened early just for files whose
        // plain open would need it. Drawing or saving a vouched file still opens the module later.
        if (EngineLoader::openedEntries() != nullptr ||
            HeaderReaders::vouchedFileSize(TextCodec::encodeUtf8(filename))) {
            return Ok;
        }
        return GdiplusStartEngine();
    });
}

Status GdipReadAllFormats(BOOL read) {
    return withoutThrowing([read] { return EngineLoader::readAllFormats(read != FALSE); });
}

void* GdipAlloc(std::size_t size) {
    // malloc(0) may return null, which a caller would take for lack of memory, so one byte is
    // asked for instead.
    return std::malloc(size == 0 ? 1 : size);
}

void GdipFree(void* pointer) {
    std::free(pointer);
}

Status GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
    return withoutThrowing([&] { return createFromFile(filename, bitmap, false); });
}

Status GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap) {
    return withoutThrowing([&] { return createFromFile(filename, bitmap, true); });
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
    return sideOf(image, width, &HeaderSize::width, &EngineEntries::getImageWidth);
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
    return sideOf(image, height, &HeaderSize::height, &EngineEntries::getImageHeight);
}

Status GdipDisposeImage(GpImage* image) {
    if (image == nullptr) {
        return InvalidParameter;
    }
    FaceImage* face = FaceImage::of(image);
    // A size-only image has nothing in the module, so disposing of it neither needs nor opens the
    // module. Otherwise the module's image goes first, while the wrapper still holds its pointer.
    if (face->engine != nullptr) {
        EngineLoader::openedEntries()->disposeImage(face->engine);
    }
    delete face;
    return Ok;
}

Status GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics) {
    return withoutThrowing([&] {
        const EngineEntries* engine = engineOrFailure();
        // The graphics object is handed out as the module made it, without a wrapper, so the calls
        // below pass graphics pointers on unchanged.
        return engine == nullptr ? GdiplusNotInitialized : engine->createFromHWND(hwnd, graphics);
    });
}

Status GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap) {
    if (target == nullptr || bitmap == nullptr) {
        return InvalidParameter;
    }
    *bitmap = nullptr;
    return withoutThrowing([&] {
        // A graphics object comes from the module only.
        const EngineEntries* engine = EngineLoader::openedEntries();
        GpBitmap* made = nullptr;
        // The module's bitmap goes into a local first: the caller must receive the FaceImage
        // around it, not the module's own pointer.
        const Status status = engine->createBitmapFromGraphics(width, height, target, &made);
        return wrapped(engine, status, made, bitmap);
    });
}

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    // For an image known only by its size this is where its file is opened, so the status may be
    // that of a failed open.
    return onEngineImage(image, [&](const EngineEntries& engine, GpImage* opened) {
        return engine.getImageGraphicsContext(opened, graphics);
    });
}

Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                          INT height) {
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    // Only the image is unwrapped; graphics is already the module's own object.
    return onEngineImage(image, [&](const EngineEntries& engine, GpImage* opened) {
        return engine.drawImageRectI(graphics, opened, x, y, width, height);
    });
}

Status GdipDeleteGraphics(GpGraphics* graphics) {
    if (graphics == nullptr) {
        return InvalidParameter;
    }
    return EngineLoader::openedEntries()->deleteGraphics(graphics);
}

Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams) {
    // The file name, encoder and parameters go on unchecked; their handling is left to the module.
    return onEngineImage(image, [&](const EngineEntries& engine, GpImage* opened) {
        return engine.saveImageToFile(opened, filename, clsidEncoder, encoderParams);
    });
}

Status GdipSaveImageToFolder(GpImage* image, const FolderHandle* folder, const WCHAR* name,
                             const CopyMarks* marks, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams) {
    return onEngineImage(image, [&](const EngineEntries& engine, GpImage* opened) {
        return engine.saveImageToFolder(opened, folder, name, marks, clsidEncoder, encoderParams);
    });
}

std::string GdipTakeFailureReason() {
    // The text is kept per thread, so this must be called on the thread whose call failed. The
    // clear that follows is needed because a moved-from string has no specified content.
    std::string reason = std::move(faceReason);
    faceReason.clear();
    const EngineEntries* engine = EngineLoader::openedEntries();
    // Taken even when a reason from this side wins, so that the module's text is not left to be
    // reported for a later failure.
    std::string engineReason = engine != nullptr ? engine->takeFailureReason() : std::string();
    return reason.empty() ? engineReason : reason;
}

} // namespace Gdiplus
