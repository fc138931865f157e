#include "GdiplusFlat.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>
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

void clearLibrarySettings() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (changesTheRun(*entry)) {
            names.emplace_back(*entry, std::strcspn(*entry, "="));
        }
    }
    for (const std::string& name : names) {
        unsetenv(name.c_str());
    }
}

const char* domainOf(const GLogField* fields, gsize count) {
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0) {
            return static_cast<const char*>(fields[i].value);
        }
    }
    return "";
}

// Standard output carries only the program's lines. Info and debug messages of every
// domain are dropped (GLib would print them there when G_MESSAGES_DEBUG asks for them),
// and so are libvips' warnings about damaged data: a file that fails is skipped silently.
// Everything else goes to standard error.
GLogWriterOutput writeLibraryMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                     gpointer /*unused*/) {
    const bool quiet = (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0 ||
                       ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) != 0 &&
                        std::strcmp(domainOf(fields, count), "VIPS") == 0);
    return quiet ? G_LOG_WRITER_HANDLED
                 : g_log_writer_standard_streams(level, fields, count, nullptr);
}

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
        clearLibrarySettings();
        g_log_set_writer_func(writeLibraryMessage, nullptr, nullptr);
        // G_DEBUG=fatal-warnings, read when GLib loads, would end the run at the first
        // warning about a damaged file.
        g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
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
