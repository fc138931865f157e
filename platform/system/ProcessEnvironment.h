// The process's environment variables.
#pragma once

// Removes every variable whose "NAME=value" entry the predicate picks. Not thread-safe,
// as no change of the environment is.
void removeEnvironmentEntries(bool (*picked)(const char* entry));
