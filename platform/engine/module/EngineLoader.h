// The program's handle on the engine's libvips module: found only beside the program's own
// file (never by a search path, the environment or the current folder), opened and started
// once, when first asked for. Throws only std::bad_alloc.
#pragma once

#include "EngineEntries.h"

#include <string>

namespace Gdiplus {

class EngineLoader {
public:
    // The module's table, the module opened and libvips started on the first call; null
    // when the module cannot be opened or started, for this and every later call, with the
    // reason in failure(). libvips starts only in a process that runs one thread: the
    // first call must come before any other thread has started.
    static const EngineEntries* entries();
    // The table when an earlier call opened the module; null otherwise.
    static const EngineEntries* openedEntries();
    // Ends libvips when an earlier call started it.
    static void shutdown();
    // Whether the module reads the formats read only on request (GdipReadAllFormats): told
    // to it now when it is open, and otherwise as it opens.
    static Status readAllFormats(bool read);
    // Why the module cannot be had, in words for a file's failure.
    static std::string failure();

    EngineLoader() = delete;
};

} // namespace Gdiplus
