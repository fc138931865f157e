// Looks up a function by name among the libraries the process has loaded, for a library
// that may or may not be there (such as the OpenMP runtime).
#pragma once

// The function's address, or null when no loaded library defines it.
void* findLoadedSymbol(const char* name);
