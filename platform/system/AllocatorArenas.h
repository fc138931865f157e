// The C allocator's arenas: by default one for each thread that allocates, each keeping
// the memory it last held.
#pragma once

// At most count arenas are shared by all threads from now on.
void limitAllocatorArenas(int count);
