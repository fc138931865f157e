// Test main: starts the imaging library once for the whole test program, as the entry
// does for a run, and sets the locale from the environment.
#include "platform/GdiplusFlat.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

class ImagingEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

private:
    ULONG_PTR token = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ImagingEnvironment);
    return RUN_ALL_TESTS();
}
