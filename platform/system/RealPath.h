// The real path of an existing path (every link, "." and ".." resolved), in file-system
// bytes. False when the path does not exist or cannot be resolved.
#pragma once

#include <string>

bool realPathOf(const std::string& path, std::string& resolved);
