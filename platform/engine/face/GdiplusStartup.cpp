#include "GdiplusFlat.h"

#include "AllocatorArenas.h"
#include "FailureReason.h"
#include "ImageSource.h"
#include "ProcessEnvironment.h"
#include "StartupInput.h"
#include "VipsModules.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vips/vips.h>
// After vips.h, whose types it uses.
#include <vips/vector.h>

namespace Gdiplus {
namespace {

constexpr ULONG_PTR startedToken = 1;
// libvips cannot be started again once shut down, so start-ups are counted and only the
// last shutdown of the process releases it.
int startCount = 0;
bool shutDown = false;
std::mutex startLock; // guards the two above

// libvips reads its settings (loaders blocked, threads, profiling into the current folder,
// progress and trace lines) from the environment when it starts, and ImageMagick, its BMP
// codec, reads size limits and configuration paths the same way. They are cleared, so a
// run writes the same files and lines whatever the environment holds. VIPS_LEAK stays for
// the developer's leak checks; it adds a report at exit.
bool changesTheRun(const char* entry) {
    const auto startsWith = [entry](const char* prefix) {
        return std::strncmp(entry, prefix, std::strlen(prefix)) == 0;
    };
    return (startsWith("VIPS_") && !startsWith("VIPS_LEAK=")) || startsWith("VIPSHOME=") ||
           startsWith("MAGICK_");
}

// libvips loads every module it finds at start-up, with their libraries (HEIF, JPEG XL,
// PDF, slide decoders), a large part of its start-up; only the ImageMagick one is used,
// for BMP. libvips starts with that module's file as its home, under which it finds no
// modules, and the module is then loaded on its own. Called with VIPSHOME cleared.
int startVips() {
    const std::string module = vipsModuleFile("magick");
    if (module.empty()) {
        return VIPS_INIT("TavroImageResizer");
    }
    setEnvironmentEntry("VIPSHOME", module.c_str());
    const int failed = VIPS_INIT("TavroImageResizer");
    removeEnvironmentEntry("VIPSHOME");
    if (failed == 0) {
        loadVipsModule("magick");
    }
    return failed;
}

const char* fieldOf(const GLogField* fields, gsize count, const char* key) {
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) {
            return static_cast<const char*>(fields[i].value);
        }
    }
    return "";
}

// Standard output carries only the program's lines. Info and debug messages of every
// domain are dropped (GLib would print them there when G_MESSAGES_DEBUG asks for them),
// and so are libvips' warnings about damaged data, which are kept as the reason of a
// failure that gives none. Everything else goes to standard error.
GLogWriterOutput writeLibraryMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                     gpointer /*unused*/) {
    const bool vipsWarning = (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) != 0 &&
                             std::strcmp(fieldOf(fields, count, "GLIB_DOMAIN"), "VIPS") == 0;
    if (vipsWarning) {
        noteDecoderWarning(fieldOf(fields, count, "MESSAGE"));
    }
    const bool quiet = (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0 || vipsWarning;
    return quiet ? G_LOG_WRITER_HANDLED
                 : g_log_writer_standard_streams(level, fields, count, nullptr);
}

} // namespace

Status GdipReadAllFormats(BOOL read) {
    ImageSource::readAddedFormats(read != FALSE);
    return Ok;
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* /*output*/) {
    if (const Status status = startupInputStatus(token, input); status != Ok) {
        return status;
    }
    const std::lock_guard<std::mutex> hold(startLock);
    if (shutDown) {
        return GdiplusNotInitialized;
    }
    if (startCount == 0) {
        removeEnvironmentEntries(changesTheRun);
        g_log_set_writer_func(writeLibraryMessage, nullptr, nullptr);
        // G_DEBUG=fatal-warnings, read when GLib loads, would end the run at the first
        // warning about a damaged file.
        g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
        if (startVips() != 0) {
            vips_error_clear();
            return GdiplusNotInitialized;
        }
        // A command-line run opens every file once: cached operations would only hold
        // memory and descriptors. Parallel work, where there is any, is across files.
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        // Compiled vector code is off: liborc's code memory allocator is not safe when
        // several pipelines compile at once.
        vips_vector_set_enabled(FALSE);
        // Decoded pictures are large and short-lived, and an arena for each worker thread
        // would keep the memory of its last picture: a few shared arenas hold less.
        limitAllocatorArenas(8);
        // Every file makes and drops buffers of a few hundred KiB (rows, an encoder's
        // state). At the allocator's sliding thresholds the heap gives them back to the
        // system and faults them in again for each file; pictures of several MiB still get
        // pages of their own, returned when they go.
        constexpr std::size_t kMiB = std::size_t{1} << 20;
        fixAllocatorThresholds(4 * kMiB, 32 * kMiB);
    }
    ++startCount;
    *token = startedToken;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    const std::lock_guard<std::mutex> hold(startLock);
    if (token == startedToken && startCount > 0 && --startCount == 0) {
        vips_shutdown();
        shutDown = true;
    }
}

// Linked in whole, the engine starts libvips in GdiplusStartup.
Status GdiplusStartEngine() {
    return Ok;
}

Status GdiplusStartEngineFor(const WCHAR* /*filename*/) {
    return Ok;
}

void* GdipAlloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void GdipFree(void* pointer) {
    std::free(pointer);
}

} // namespace Gdiplus
