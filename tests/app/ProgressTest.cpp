// End-to-end: the status line on standard error, read through a pseudo-terminal: shown
// when standard error is a terminal and standard output is not, or with --progress;
// never with --no-progress or on a pipe by default; erased at the end, with standard
// output and every other standard-error line as a run without it writes them.
#include "ProgramRun.h"
#include "Shard.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What a terminal shows after the bytes: a carriage return goes back to the first column,
// text overwrites, a newline ends the line (its trailing blanks dropped). The status lines
// drawn are the texts a carriage return begins and another ends; the last row is what
// stays below.
struct Screen {
    std::vector<std::string> lines;
    std::string lastRow;
    std::vector<std::string> statuses;
};

std::string withoutTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

Screen screenOf(const std::string& bytes) {
    Screen screen;
    std::string row;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            screen.lines.push_back(withoutTrailingBlanks(row));
            row.clear();
            column = 0;
        } else if (c == '\r') {
            column = 0;
            const std::size_t end = bytes.find_first_of("\r\n", i + 1);
            const std::string drawn = withoutTrailingBlanks(bytes.substr(i + 1, end - i - 1));
            // A line drawn again after another line is not counted twice.
            if (!drawn.empty() && (end == std::string::npos || bytes[end] == '\r') &&
                (screen.statuses.empty() || screen.statuses.back() != drawn)) {
                screen.statuses.push_back(drawn);
            }
        } else {
            if (column < row.size()) {
                row[column] = c;
            } else {
                row.push_back(c);
            }
            ++column;
        }
    }
    screen.lastRow = withoutTrailingBlanks(row);
    return screen;
}

class Progress : public testing::Test {
protected:
    // a.png (text, first in the listing and so the first file written) fails; the rest
    // are images, with a file of no image ending beside them.
    void SetUp() override {
        tree.write("images/a.png", "not an image\n");
        for (int i = 0; i < 24; ++i) {
            const std::string folder = i % 2 == 0 ? "images/" : "images/sub/";
            writeTestImage(tree.root() / (folder + "img" + std::to_string(i) + ".png"), 20, 12);
        }
        tree.write("images/notes.txt", "text");
    }

    ProgramRun runOf(std::vector<std::string> options) const {
        ProgramRun run;
        run.arguments = std::move(options);
        run.arguments.push_back(tree.folder() + "images/");
        run.arguments.push_back(tree.folder() + "out/");
        run.arguments.push_back("50%");
        return run;
    }

    TemporaryTree tree;
};

} // namespace

TEST_F(Progress, ShownOnATerminalUnlessStandardOutputIsOneOrItIsTurnedOff) {
    const ProgramResult plain = runOf({"--no-progress"}).run();
    // The tree's a.png is no image, so one file fails.
    ASSERT_EQ(plain.exitStatus, 3) << plain.err;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool errorOnTerminal;
        bool outputOnTerminal;
        bool shown;
    };
    const Case cases[] = {
        {"terminal", {}, true, false, true},
        {"terminal, --no-progress", {"--no-progress"}, true, false, false},
        {"terminal, the last option counts", {"--no-progress", "--progress"}, true, false, true},
        {"pipe", {}, false, false, false},
        {"pipe, --progress", {"--progress"}, false, false, true},
        {"listing on the terminal too", {}, true, true, false},
        {"listing on the terminal too, --progress", {"--progress"}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = runOf(c.options);
        run.errorOnTerminal = c.errorOnTerminal;
        if (c.outputOnTerminal) {
            run.output = ProgramRun::Output::Terminal;
        }
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = run.run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.exitStatus, 3);
        const Screen screen = screenOf(result.err);
        if (!c.outputOnTerminal) {
            EXPECT_EQ(result.out, plain.out);
        }
        EXPECT_EQ(screen.lastRow, "");
        if (!c.shown) {
            EXPECT_EQ(result.err.find('\r'), std::string::npos);
            continue;
        }
        ASSERT_FALSE(screen.statuses.empty()) << result.err;
        // The first file is drawn at once; the count knows the tree before the walk.
        EXPECT_EQ(screen.statuses.front().rfind("1 of 25 images, 1 failed, ", 0), 0u)
            << screen.statuses.front();
        EXPECT_NE(screen.statuses.front().find(" images/s, "), std::string::npos);
        EXPECT_LE(screen.statuses.size(), 2 + static_cast<std::size_t>(seconds * 10));
        // Erased, before every other line too: what stays is what a run without it writes
        // (in an order of the two streams' lines that this check leaves open).
        std::vector<std::string> lines = screen.lines;
        std::vector<std::string> plainLines =
            screenOf(c.outputOnTerminal ? plain.out + plain.err : plain.err).lines;
        std::sort(lines.begin(), lines.end());
        std::sort(plainLines.begin(), plainLines.end());
        EXPECT_EQ(lines, plainLines);
    }
}

TEST_F(Progress, TotalOfAShardIsItsOwnImages) {
    const Korin::Shard shard(1, 3);
    int owned = shard.owns(L"a.png") ? 1 : 0;
    for (int i = 0; i < 24; ++i) {
        const std::wstring path =
            (i % 2 == 0 ? L"" : L"sub/") + std::wstring(L"img") + std::to_wstring(i) + L".png";
        owned += shard.owns(path) ? 1 : 0;
    }
    ASSERT_GT(owned, 1);
    ProgramRun run = runOf({"--shard", "1/3"});
    run.errorOnTerminal = true;
    const ProgramResult result = run.run();
    const Screen screen = screenOf(result.err);
    ASSERT_FALSE(screen.statuses.empty()) << result.err;
    EXPECT_EQ(screen.statuses.front().rfind("1 of " + std::to_string(owned) + " images, ", 0), 0u)
        << screen.statuses.front();
    EXPECT_EQ(screen.lastRow, "");
}
