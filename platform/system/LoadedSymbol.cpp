/*
 * Asks the dynamic linker's default search for a symbol's first definition.
 */
#include "LoadedSymbol.h"

#include <dlfcn.h>

void* findLoadedSymbol(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}
