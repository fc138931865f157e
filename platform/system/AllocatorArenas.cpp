#include "AllocatorArenas.h"

#include <malloc.h>

void limitAllocatorArenas(int count) {
    mallopt(M_ARENA_MAX, count);
}
