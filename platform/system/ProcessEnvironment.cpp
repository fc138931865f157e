/*
 * Changes the process's environment through setenv and unsetenv, where an existing value is
 * overwritten.
 */
#include "ProcessEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

void removeEnvironmentEntries(bool (*picked)(const char* entry)) {
    // Names are copied before any removal, since unsetenv may shift the entries of environ and a
    // walk over them would skip some.
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (picked(*entry)) {
            names.emplace_back(*entry, std::strcspn(*entry, "="));
        }
    }
    for (const std::string& name : names) {
        removeEnvironmentEntry(name.c_str());
    }
}

void setEnvironmentEntry(const char* name, const char* value) {
    setenv(name, value, 1);
}

void removeEnvironmentEntry(const char* name) {
    unsetenv(name);
}
