/*
 * Pairs GdiplusStartup with GdiplusShutdown through the token that the first call fills in.
 */
#include "GdiplusInitializer.h"

#include "GdiplusFlat.h"

namespace Korin {

GdiplusInitializer::GdiplusInitializer() {
    Gdiplus::GdiplusStartup(&token, &startupInput, nullptr);
}

GdiplusInitializer::~GdiplusInitializer() {
    Gdiplus::GdiplusShutdown(token);
}

} // namespace Korin
