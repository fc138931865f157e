#include "ProcessEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

void removeEnvironmentEntries(bool (*picked)(const char* entry)) {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (picked(*entry)) {
            names.emplace_back(*entry, std::strcspn(*entry, "="));
        }
    }
    for (const std::string& name : names) {
        unsetenv(name.c_str());
    }
}
