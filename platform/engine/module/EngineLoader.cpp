/*
 * Opens the engine module at most once and publishes its table through an atomic pointer, which is
 * set only after the module has started. Readers that find the pointer set take no lock; the first
 * open, the format setting and the shutdown are serialised by one mutex. A failed open is not
 * retried, and its text is kept for later callers.
 */
#include "EngineLoader.h"

#include "LoadedLibrary.h"

#include <atomic>
#include <mutex>

namespace Gdiplus {
namespace {

std::mutex openLock;
std::atomic<const EngineEntries*> opened{nullptr};
bool tried = false;        // guarded by openLock
std::string openFailure;   // guarded by openLock
ULONG_PTR engineToken = 0; // guarded by openLock
bool allFormats = false;   // guarded by openLock

// As installed and in the build tree alike: <program folder>/../<module folder>/<file>.
std::string modulePath() {
    const std::string folder = programFolder();
    return folder.empty() ? std::string() : folder + "/../" TAVRO_MODULE_DIR "/" TAVRO_MODULE_FILE;
}

// Runs with openLock held by entries(), which lets it use engineToken and allFormats. Returns an
// empty text on success.
std::string open() {
    const std::string path = modulePath();
    if (path.empty()) {
        return "the program's own folder cannot be learnt";
    }
    std::string error;
    const auto entriesOf = reinterpret_cast<EngineEntriesOf>(
        symbolOfOpenedLibrary(path, EngineEntries::kSymbol, error));
    if (entriesOf == nullptr) {
        return error;
    }
    const EngineEntries* table = entriesOf();
    // The version is compared before any function pointer is used, since a table of another
    // version may be laid out differently.
    if (table == nullptr || table->version != EngineEntries::kVersion) {
        return path + ": a module of another build";
    }
    const GdiplusStartupInput input;
    if (table->startup(&engineToken, &input, nullptr) != Ok) {
        return "libvips cannot be started";
    }
    // Told before the table is published, so no caller can reach the module while a setting made
    // earlier is still unknown to it.
    table->readAllFormats(allFormats ? TRUE : FALSE);
    opened.store(table, std::memory_order_release);
    return {};
}

} // namespace

const EngineEntries* EngineLoader::entries() {
    if (const EngineEntries* table = opened.load(std::memory_order_acquire)) {
        return table;
    }
    const std::lock_guard hold(openLock);
    // A thread that waited for the lock finds tried set and takes the first one's result.
    if (!tried) {
        tried = true;
        openFailure = open();
    }
    return opened.load(std::memory_order_acquire);
}

const EngineEntries* EngineLoader::openedEntries() {
    return opened.load(std::memory_order_acquire);
}

Status EngineLoader::readAllFormats(bool read) {
    const std::lock_guard hold(openLock);
    allFormats = read;
    const EngineEntries* table = opened.load(std::memory_order_acquire);
    return table != nullptr ? table->readAllFormats(read ? TRUE : FALSE) : Ok;
}

void EngineLoader::shutdown() {
    const std::lock_guard hold(openLock);
    if (const EngineEntries* table = opened.load(std::memory_order_acquire)) {
        table->shutdown(engineToken);
    }
}

std::string EngineLoader::failure() {
    const std::lock_guard hold(openLock);
    return "the imaging library cannot be loaded: " + openFailure;
}

} // namespace Gdiplus
