// Test main: starts the imaging library once for the whole test program, as the entry
// does for a run, and sets the locale from the environment. A libvips object still alive
// once the tests are done fails the program: LeakSanitizer cannot see one that is only
// kept by a reference count. libvips' HEIF and JPEG XL modules are loaded, so that the
// tests can decode the copies written in those formats.
#include "GdiplusFlat.h"
#include "VipsModules.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <vips/vips.h>

namespace {

void* reportAlive(void* item, void* count, void* /*unused*/) {
    auto* object = static_cast<VipsObject*>(item);
    char text[512];
    VipsBuf summary = VIPS_BUF_STATIC(text);
    vips_object_summary(object, &summary);
    std::fprintf(stderr, "  %s: %s\n", G_OBJECT_TYPE_NAME(object), vips_buf_all(&summary));
    ++*static_cast<int*>(count);
    return nullptr;
}

int reportLiveObjects() {
    int alive = 0;
    vips_object_map(reportAlive, &alive, nullptr);
    if (alive != 0) {
        std::fprintf(stderr, "%d libvips objects are still alive after the tests\n", alive);
    }
    return alive;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        std::fprintf(stderr, "the imaging library cannot be started\n");
        return 1;
    }
    // The tests read back the AVIF and JPEG XL copies the engine writes, through these.
    Gdiplus::loadVipsModule("heif");
    Gdiplus::loadVipsModule("jxl");
    const int result = RUN_ALL_TESTS();
    const int alive = reportLiveObjects();
    Gdiplus::GdiplusShutdown(token);
    return result != 0 || alive != 0 ? 1 : 0;
}
