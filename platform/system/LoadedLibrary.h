// The libraries the process has loaded: the file a loaded one came from, the program's own
// folder, and a library opened by its full path.
#pragma once

#include <string>

// The path of the loaded library that holds address, as the loader opened it; empty when
// no loaded library holds it.
std::string libraryFileOf(const void* address);

// The folder of the program's own file, links resolved; empty when it cannot be learnt.
std::string programFolder();

// Opens the library at path (which must hold a slash, so that no search path is asked)
// with every symbol bound at once, and returns its symbol name; null with the loader's
// reason in error when either fails. The library stays loaded for the process's life. Its
// initialisers, and those of the libraries it brings, run while the calling thread may run
// on one CPU only, as the program's own start-up runs them: an OpenMP runtime loaded
// with it sizes its teams by one CPU. For a process that runs one thread.
void* symbolOfOpenedLibrary(const std::string& path, const char* name, std::string& error);
