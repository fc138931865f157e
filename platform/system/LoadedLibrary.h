// The libraries the process has loaded: the file a loaded one came from.
#pragma once

#include <string>

// The path of the loaded library that holds address, as the loader opened it; empty when
// no loaded library holds it.
std::string libraryFileOf(const void* address);
