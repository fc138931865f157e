// The libraries the process has loaded: a function looked up by name, for a library that
// may or may not be there (such as the OpenMP runtime), and the file a loaded one came from.
#pragma once

#include <string>

// The function's address, or null when no loaded library defines it.
void* findLoadedSymbol(const char* name);

// The path of the loaded library that holds address, as the loader opened it; empty when
// no loaded library holds it.
std::string libraryFileOf(const void* address);
