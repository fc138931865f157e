// The leak checks of the tests themselves: a libvips object still alive when a test
// program ends fails that program, and ProgramRun fails a test on libvips' report of it.
#include "ProgramRun.h"

#include <cstdlib>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

TEST(LeakCheck, ProbeThatKeepsAnImageAlive) {
    if (std::getenv("TAVRO_LEAK_PROBE") == nullptr) {
        GTEST_SKIP() << "run only by LeakCheck.AnObjectAliveAtTheEndFailsTheProgram";
    }
    // Held by its reference count alone, which LeakSanitizer does not see as a leak.
    g_object_ref(vips_image_new_memory());
}

namespace {

ProgramResult runProbe() {
    ProgramRun run;
    run.program = "/proc/self/exe";
    run.arguments = {"--gtest_filter=LeakCheck.ProbeThatKeepsAnImageAlive"};
    run.environment = {"TAVRO_LEAK_PROBE=1", "VIPS_LEAK=1"};
    return run.run();
}

} // namespace

TEST(LeakCheck, AnObjectAliveAtTheEndFailsTheProgram) {
    static ProgramResult result;
    EXPECT_NONFATAL_FAILURE(result = runProbe(), "libvips reports what it still holds");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("1 libvips objects are still alive after the tests"),
              std::string::npos)
        << result.err;
}
