// Base of the imaging wrapper classes: they are allocated through GdipAlloc, so a failed
// allocation gives a null object instead of a throw.
#pragma once

#include "GdiplusFlat.h"

#include <cstddef>

namespace Gdiplus {

class GdiplusBase {
public:
    static void* operator new(std::size_t size) noexcept { return GdipAlloc(size); }
    static void operator delete(void* pointer) noexcept { GdipFree(pointer); }
    static void* operator new[](std::size_t size) noexcept { return GdipAlloc(size); }
    static void operator delete[](void* pointer) noexcept { GdipFree(pointer); }
};

} // namespace Gdiplus
