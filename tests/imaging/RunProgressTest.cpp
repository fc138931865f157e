// The status line's text: counts, rate and time left, a total never below what was met,
// and a line cut to the terminal's width.
#include "RunProgress.h"

#include <gtest/gtest.h>
#include <string>

using Korin::RunProgress;

TEST(RunProgress, StatusText) {
    struct Case {
        int done, total, failed;
        double seconds;
        unsigned columns;
        std::string text;
    };
    const Case cases[] = {
        {0, 10, 0, 0.0, 0, "0 of 10 images, 0 failed"},
        {1, 25, 1, 0.5, 0, "1 of 25 images, 1 failed, 2.0 images/s, 12s left"},
        {100, 20000, 3, 10.0, 0, "100 of 20000 images, 3 failed, 10 images/s, 33m10s left"},
        {1, 10000, 0, 1.0, 0, "1 of 10000 images, 0 failed, 1.0 images/s, 2h46m left"},
        // More files met than counted (the tree grew): the total follows.
        {50, 40, 0, 1.0, 0, "50 of 50 images, 0 failed, 50 images/s, 0s left"},
        // The last column stays free.
        {1, 25, 1, 0.5, 20, "1 of 25 images, 1 f"},
        {1, 25, 1, 0.5, 200, "1 of 25 images, 1 failed, 2.0 images/s, 12s left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunProgress::statusText(c.done, c.total, c.failed, c.seconds, c.columns), c.text);
    }
}
