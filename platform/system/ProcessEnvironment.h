// The process's environment variables.
#pragma once

// Removes every variable whose "NAME=value" entry the predicate picks. Not thread-safe,
// as no change of the environment is.
void removeEnvironmentEntries(bool (*picked)(const char* entry));

// Sets or removes one variable. Not thread-safe either.
void setEnvironmentEntry(const char* name, const char* value);
void removeEnvironmentEntry(const char* name);
