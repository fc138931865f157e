/*
 * Asks the dynamic loader and /proc about the files behind the running process, and opens a
 * library by path to fetch one symbol, reporting failure as an empty string or null.
 */
#include "LoadedLibrary.h"

#include "OneCpuOnly.h"
#include "PathParts.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

std::string libraryFileOf(const void* address) {
    Dl_info library{};
    if (dladdr(address, &library) == 0 || library.dli_fname == nullptr) {
        return {};
    }
    return library.dli_fname;
}

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and cuts a long path silently, so a result that fills the whole
    // buffer is refused as possibly incomplete.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') {
        return {};
    }
    return folderOf(std::string(path, static_cast<std::size_t>(length)));
}

void* symbolOfOpenedLibrary(const std::string& path, const char* name, std::string& error) {
    if (path.find('/') == std::string::npos) {
        error = path + ": not a full path";
        return nullptr;
    }
    OneCpuOnly cpus;
    cpus.narrow();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Comes before the test for failure, so it runs whether or not the library was loaded.
    cpus.restore();
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        // dlerror gives null when the symbol exists but its value is null, hence the text of our
        // own.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : path + ": has no " + name;
    }
    return symbol;
}
