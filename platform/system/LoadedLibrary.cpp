#include "LoadedLibrary.h"

#include <dlfcn.h>

std::string libraryFileOf(const void* address) {
    Dl_info library{};
    if (dladdr(address, &library) == 0 || library.dli_fname == nullptr) {
        return {};
    }
    return library.dli_fname;
}
