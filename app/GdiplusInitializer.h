// Starts the imaging library for the life of the object and shuts it down at the end.
// A failed start is not reported here: it shows as failing image operations later.
#pragma once

#include "GdiplusTypes.h"
#include "Object.h"

namespace Korin {

class GdiplusInitializer : public Object {
public:
    GdiplusInitializer();
    ~GdiplusInitializer() override;
    GdiplusInitializer(const GdiplusInitializer&) = delete;
    GdiplusInitializer& operator=(const GdiplusInitializer&) = delete;

private:
    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR token = 0;
};

} // namespace Korin
