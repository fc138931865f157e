/*
 * Finds a codec module from the place libvips itself was loaded from, and remembers the outcome of
 * each load by name. A name is looked up on disk and opened once; later calls get the stored
 * answer.
 */
#include "VipsModules.h"

#include "LoadedLibrary.h"
#include "PathParts.h"
#include "ReadableFile.h"

#include <gmodule.h>
#include <map>
#include <mutex>
#include <string>
#include <vips/vips.h>

namespace Gdiplus {

std::string vipsModuleFile(const char* name) {
    const std::string library = libraryFileOf(reinterpret_cast<const void*>(&vips_init));
    if (library.empty()) {
        return {};
    }
    // The version numbers are those of the headers compiled against, so the folder must match that
    // major and minor version.
    const std::string path = folderOf(library) + "/vips-modules-" +
                             std::to_string(VIPS_MAJOR_VERSION) + "." +
                             std::to_string(VIPS_MINOR_VERSION) + "/vips-" + name + ".so";
    return ReadableFile::isReadable(path.c_str()) ? path : std::string();
}

bool loadVipsModule(const char* name) {
    static std::mutex lock;
    static std::map<std::string, bool> loaded; // guarded by lock
    // Held through the load, so two threads asking for one module cannot both open it.
    const std::lock_guard<std::mutex> hold(lock);
    const auto found = loaded.find(name);
    if (found != loaded.end()) {
        return found->second;
    }
    const std::string file = vipsModuleFile(name);
    // Never closed: the types it registers last as long as the process.
    const bool opened = !file.empty() && g_module_open(file.c_str(), G_MODULE_BIND_LAZY) != nullptr;
    // Failure is remembered too: a module that was absent at the first request stays false for the
    // process.
    loaded.emplace(name, opened);
    return opened;
}

} // namespace Gdiplus
