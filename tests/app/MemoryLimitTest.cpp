// End-to-end in a real memory control group: a picture whose whole decode would not fit
// the budget is copied the streaming way, the same copy as without the limit, and one with
// no streaming way beyond the group's limit fails as too large; the run is never killed.
// Skipped where no control group can be made (not root, or no memory controller).
#include "ProgramRun.h"
#include "TemporaryTree.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace {

constexpr long long kLimitBytes = 200LL << 20;

// A memory control group below the test's own, in either hierarchy, removed when done.
class MemoryGroup {
public:
    explicit MemoryGroup(long long limit) {
        std::ifstream groups("/proc/self/cgroup");
        for (std::string line; std::getline(groups, line);) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string own = line.substr(second + 1);
            if (controllers == "memory") {
                make("/sys/fs/cgroup/memory" + own, "memory.limit_in_bytes", limit);
            } else if (controllers.empty() && fs::exists("/sys/fs/cgroup/cgroup.controllers")) {
                make("/sys/fs/cgroup" + own, "memory.max", limit);
            }
            if (!path.empty()) {
                return;
            }
        }
    }
    ~MemoryGroup() {
        if (!path.empty()) {
            ::rmdir(path.c_str());
        }
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    bool made() const { return !path.empty(); }

    // The program run inside the group.
    ProgramResult run(const std::vector<std::string>& arguments) const {
        ProgramRun run;
        run.program = "/bin/sh";
        run.arguments = {"-c", "echo $$ > \"$0/cgroup.procs\" && exec \"$@\"", path,
                         TAVRO_PROGRAM_PATH};
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        return run.run();
    }

private:
    void make(const std::string& parent, const char* limitFile, long long limit) {
        const std::string group = parent + "/tavro-test-" + std::to_string(::getpid());
        std::error_code error;
        if (!fs::create_directory(group, error)) {
            return;
        }
        std::ofstream(group + "/" + limitFile) << limit;
        std::ifstream check(group + "/" + limitFile);
        long long set = 0;
        if (!(check >> set) || set != limit) {
            ::rmdir(group.c_str());
            return;
        }
        path = group;
    }

    std::string path;
};

// An all-zero 8000x8000 RGBA PNG: 256 MiB inflated from a file of about 250 KB.
void writeZeroPicture(const fs::path& path, bool interlaced) {
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, 8000, 8000, "bands", 4, nullptr), 0);
    VipsImage* typed = nullptr;
    ASSERT_EQ(vips_cast(black, &typed, VIPS_FORMAT_UCHAR, nullptr), 0);
    g_object_unref(black);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(vips_pngsave(typed, path.c_str(), "interlace", interlaced ? TRUE : FALSE,
                           "compression", 9, nullptr),
              0);
    g_object_unref(typed);
}

} // namespace

// The sanitizers' shadow memory and quarantine alone would not fit the group.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(MemoryLimit, InAControlGroupTheRunStreamsOrRefusesInsteadOfBeingKilled) {
    if (kSanitized) {
        GTEST_SKIP() << "a 200 MiB control group cannot hold a sanitized build's own memory";
    }
    const MemoryGroup group(kLimitBytes);
    if (!group.made()) {
        GTEST_SKIP() << "no memory control group can be made here (needs root and a memory "
                        "controller)";
    }
    TemporaryTree tree;
    writeZeroPicture(tree.root() / "images/zero.png", false);
    const std::string i = (tree.root() / "images").string();
    const std::string free = (tree.root() / "free").string();
    const std::string limited = (tree.root() / "limited").string();

    const ProgramResult unlimited = runProgram({i + "/", free + "/", "100,100"});
    ASSERT_EQ(unlimited.exitStatus, 0) << unlimited.err;
    const ProgramResult inGroup = group.run({i + "/", limited + "/", "100,100"});
    EXPECT_FALSE(inGroup.killed);
    EXPECT_EQ(inGroup.exitStatus, 0) << inGroup.err;
    EXPECT_EQ(readFile(limited + "/zero.png"), readFile(free + "/zero.png"));

    // No streaming way: beyond the group's limit it is refused, not decoded.
    writeZeroPicture(tree.root() / "interlaced/zero.png", true);
    const std::string j = (tree.root() / "interlaced").string();
    const std::string refused = (tree.root() / "refused").string();
    const ProgramResult tooLarge = group.run({j + "/", refused + "/", "100,100"});
    EXPECT_FALSE(tooLarge.killed);
    EXPECT_EQ(tooLarge.exitStatus, 3);
    EXPECT_NE(tooLarge.err.find(j + "/zero.png: too large: 8000x8000 needs "), std::string::npos)
        << tooLarge.err;
    EXPECT_EQ(tooLarge.out, "SourceFileNames=" + j + "/*.*\nwidth = [100] height = [100]\n" +
                                "SourceImageSize: width=8000 height=8000  " + j +
                                "/zero.png\nFailed to resize " + j + "/ to " + refused + "/\n");
    EXPECT_FALSE(fs::exists(refused + "/zero.png"));
}
