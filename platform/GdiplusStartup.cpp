#include "platform/GdiplusFlat.h"

#include <cstdlib>
#include <malloc.h>
#include <mutex>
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

void dropMessage(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* /*message*/,
                 gpointer /*unused*/) {}

} // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* /*output*/) {
    if (token == nullptr || input == nullptr) {
        return InvalidParameter;
    }
    if (input->GdiplusVersion != 1) {
        return UnsupportedGdiplusVersion;
    }
    const std::lock_guard<std::mutex> hold(startLock);
    if (shutDown) {
        return GdiplusNotInitialized;
    }
    if (startCount == 0) {
        if (VIPS_INIT("TavroImageResizer") != 0) {
            vips_error_clear();
            return GdiplusNotInitialized;
        }
        // A command-line run opens every file once: cached operations would only hold
        // memory and descriptors. Parallel work, where there is any, is across files.
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        // liborc, which compiles libvips' vector paths at run time, crashed in its code
        // memory allocator when several pipelines compiled at once (once in six runs over
        // the shared corpus with 15 workers). The plain C paths cost about 5% more CPU.
        vips_vector_set_enabled(FALSE);
        // Decoded pictures are large and short-lived. With an allocator arena for each
        // worker thread, every arena keeps the memory of its last picture; eight shared
        // arenas took the peak of a 2,000-file run from about 250 to 160 MiB at the same
        // speed.
        mallopt(M_ARENA_MAX, 8);
        // A file that fails is skipped silently; the decoders' warnings about damaged
        // data would otherwise reach the console.
        g_log_set_handler("VIPS",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                      G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          dropMessage, nullptr);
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

void* GdipAlloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void GdipFree(void* pointer) {
    std::free(pointer);
}

} // namespace Gdiplus
