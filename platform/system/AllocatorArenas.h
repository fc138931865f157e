// The C allocator's arenas: by default one for each thread that allocates, each keeping
// the memory it last held; and its thresholds, which by default slide with what was last
// freed.
#pragma once

#include <cstddef>

// At most count arenas are shared by all threads from now on.
void limitAllocatorArenas(int count);

// From now on an allocation of at least mapBytes gets pages of its own, given back to the
// system when freed, and an arena keeps up to keepBytes of freed memory at its top.
void fixAllocatorThresholds(std::size_t mapBytes, std::size_t keepBytes);
