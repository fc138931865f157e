// End-to-end: the file jobs' worker processes. A worker killed or stopped in the middle of
// a run costs at most the file it was working on, and losing the process that starts them
// only the files in flight: the run ends, every other copy is written whole, and no
// partial file is left. A file worked on in the program itself that passes its time limit
// ends the run. A process limit narrows the run instead of crashing it. Killing the program
// kills its workers and the process that starts them.
#include "ProgramRun.h"
#include "TemporaryTree.h"
#include "TestImages.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 160;

// The processes whose parent is pid, those already ended included until reaped.
std::vector<int> childrenOf(int pid) {
    std::vector<int> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (command) state ppid ...": the command may hold spaces and brackets.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == pid) {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

// When the process started, in clock ticks after boot.
unsigned long long startTimeOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    unsigned long long start = 0;
    if (close != std::string::npos) {
        // Field 22: nineteen after the state.
        std::sscanf(line.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d "
                    "%llu",
                    &start);
    }
    return start;
}

// The program's first child starts the workers, which then become the program's children.
// It is found among the children of one look at /proc: in two looks, the first could come
// before the starter was made and the second after it and its first workers were.
int starterAmong(const std::vector<int>& children) {
    int starter = -1;
    unsigned long long starterStart = 0;
    for (const int child : children) {
        const unsigned long long start = startTimeOf(child);
        // 0: the child was reaped after the look.
        if (start != 0 &&
            (starter < 0 || start < starterStart || (start == starterStart && child < starter))) {
            starter = child;
            starterStart = start;
        }
    }
    return starter;
}

std::vector<int> workersOf(int pid) {
    std::vector<int> workers = childrenOf(pid);
    std::erase(workers, starterAmong(workers));
    return workers;
}

// Alive: neither gone nor a zombie waiting to be reaped.
bool isAlive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A killed process is alive until its exit has run, which may be just after its output
// pipes close.
bool endsWithin(int pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (isAlive(pid)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The state letter of /proc/<pid>/stat and the processor time used, in clock ticks.
struct ProcessStat {
    char state = 0;
    long ticks = 0;
};

ProcessStat statOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    ProcessStat result;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return result;
    }
    long user = 0;
    long system = 0;
    // Fields after the command: state, then ten more before utime and stime.
    std::sscanf(line.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                &result.state, &user, &system);
    result.ticks = user + system;
    return result;
}

std::size_t copiesIn(const fs::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

// Large enough that four workers take a while over them; one image copied, as the
// content does not matter.
void makeTree(const TemporaryTree& tree, int images = kImages) {
    const fs::path first = tree.root() / "images" / "img000.png";
    writeTestImage(first, 1600, 1200);
    for (int i = 1; i < images; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%03d.png", i);
        fs::copy_file(first, tree.root() / "images" / name);
    }
}

// Every entry of the save folder is a whole copy of one of the images.
void expectOnlyWholeCopies(const fs::path& save) {
    for (const fs::directory_entry& entry : fs::directory_iterator(save)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex("img[0-9]{3}\\.png"))) << name;
        EXPECT_TRUE(decodesFully(entry.path())) << name;
    }
}

ProgramRun resizeOnCores(const TemporaryTree& tree, const std::string& cores = "0-3",
                         const std::string& program = TAVRO_PROGRAM_PATH,
                         const std::string& param = "50%") {
    ProgramRun run;
    run.program = "/usr/bin/taskset";
    run.arguments = {"-c",
                     cores,
                     program,
                     (tree.root() / "images").string() + "/",
                     (tree.root() / "save").string() + "/",
                     param};
    // A run that does not end fails the test instead of hanging it.
    run.killAfterMilliseconds = 300000;
    return run;
}

ProgramRun resizeOnFourCores(const TemporaryTree& tree) {
    return resizeOnCores(tree);
}

int resizedCount(const std::string& out) {
    std::smatch count;
    if (!std::regex_search(out, count, std::regex("OK. Resized ([0-9]+) files"))) {
        return -1;
    }
    return std::stoi(count[1]);
}

// The last line of a run in which some files failed.
const char* const kFailedCount = "TavroImageResizer: [0-9]+ of [0-9]+ images? failed";

// The files named by standard error's lines of that reason; any other line fails.
std::vector<std::string> filesFailedWith(const std::string& err, const std::string& reason,
                                         const std::string& alsoAllowed = "") {
    std::vector<std::string> files;
    const std::regex line("TavroImageResizer: (.*): " + reason);
    std::istringstream lines(err);
    for (std::string text; std::getline(lines, text);) {
        std::smatch file;
        if (std::regex_match(text, file, line)) {
            files.push_back(file[1]);
        } else if (alsoAllowed.empty() || !std::regex_match(text, std::regex(alsoAllowed))) {
            ADD_FAILURE() << "unexpected line: " << text;
        }
    }
    return files;
}

bool fourCoresUsable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (!fs::exists("/usr/bin/taskset") || sched_getaffinity(0, sizeof set, &set) != 0) {
        return false;
    }
    for (int cpu = 0; cpu < 4; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(WorkerProcess, AWorkerKilledMidRunCostsAtMostItsFile) {
    if (!fourCoresUsable()) {
        GTEST_SKIP() << "needs taskset and cores 0 to 3";
    }
    TemporaryTree tree;
    makeTree(tree);
    ProgramRun run = resizeOnFourCores(tree);
    int killed = -1;
    run.whileRunning = [&](int pid) {
        if (killed >= 0) {
            return;
        }
        // taskset has become the program by now or soon.
        const std::vector<int> workers = workersOf(pid);
        if (workers.size() == 4 && copiesIn(tree.root() / "save") >= 8) {
            killed = workers[1];
            kill(killed, SIGKILL);
        }
    };
    const ProgramResult result = run.run();
    ASSERT_GE(killed, 0) << "no worker was seen\n" << result.out;
    std::smatch count;
    ASSERT_TRUE(std::regex_search(result.out, count, std::regex("OK. Resized ([0-9]+) files")))
        << result.out;
    const int resized = std::stoi(count[1]);
    // A worker killed between two files costs none. One killed after its copy was linked
    // but before it replied leaves that copy, whole, and its file still fails.
    EXPECT_TRUE(resized == kImages || resized == kImages - 1) << resized;
    EXPECT_EQ(result.exitStatus, resized == kImages ? 0 : 3) << result.err;
    const std::size_t copies = copiesIn(tree.root() / "save");
    EXPECT_TRUE(copies == static_cast<std::size_t>(resized) || copies == kImages) << copies;
    const std::regex lost("TavroImageResizer: (.*): the worker process ended while working on "
                          "it\nTavroImageResizer: 1 of [0-9]+ images failed\n");
    std::smatch lostFile;
    if (resized == kImages - 1) {
        ASSERT_TRUE(std::regex_match(result.err, lostFile, lost)) << result.err;
        const fs::path source = lostFile[1].str();
        EXPECT_EQ(fs::exists(tree.root() / "save" / source.filename()),
                  copies == static_cast<std::size_t>(kImages))
            << source;
        EXPECT_EQ(result.out.find(source.string()), std::string::npos);
    } else {
        EXPECT_EQ(result.err, "");
    }
    expectOnlyWholeCopies(tree.root() / "save");
}

TEST(WorkerProcess, WorkersDieWithTheProgram) {
    if (!fourCoresUsable()) {
        GTEST_SKIP() << "needs taskset and cores 0 to 3";
    }
    TemporaryTree tree;
    makeTree(tree);
    ProgramRun run = resizeOnFourCores(tree);
    std::vector<int> workers;
    std::set<int> survivors;
    std::chrono::steady_clock::time_point killedAt;
    run.whileRunning = [&](int pid) {
        if (workers.empty()) {
            const std::vector<int> found = workersOf(pid);
            if (found.size() == 4 && copiesIn(tree.root() / "save") >= 4) {
                workers = childrenOf(pid);
                kill(pid, SIGKILL);
                killedAt = std::chrono::steady_clock::now();
            }
            return;
        }
        // The workers hold the output pipes: any that survive are ended here, so the run
        // does not wait for them.
        if (std::chrono::steady_clock::now() - killedAt > std::chrono::seconds(5)) {
            for (const int worker : workers) {
                if (isAlive(worker)) {
                    survivors.insert(worker);
                    kill(worker, SIGKILL);
                }
            }
        }
    };
    const ProgramResult result = run.run();
    ASSERT_EQ(workers.size(), 5U) << result.out;
    EXPECT_EQ(result.exitStatus, -1);
    EXPECT_TRUE(survivors.empty());
    for (const int worker : workers) {
        EXPECT_TRUE(endsWithin(worker, std::chrono::seconds(5))) << worker;
    }
    expectOnlyWholeCopies(tree.root() / "save");
}

// Every worker stopped: each fails the file it holds, or, if it was idle, the next one
// sent to it; their replacements do the rest.
TEST(WorkerProcess, StoppedWorkersAreKilledAtTheirFilesTimeLimit) {
    if (!fourCoresUsable()) {
        GTEST_SKIP() << "needs taskset and cores 0 to 3";
    }
    TemporaryTree tree;
    makeTree(tree);
    ProgramRun run = resizeOnCores(tree, "0-3", TAVRO_SHORT_LIMIT_PROGRAM_PATH);
    std::vector<int> stopped;
    run.whileRunning = [&](int pid) {
        const std::vector<int> workers = workersOf(pid);
        if (stopped.empty() && workers.size() == 4 && copiesIn(tree.root() / "save") >= 8) {
            stopped = workers;
            for (const int worker : stopped) {
                kill(worker, SIGSTOP);
            }
        }
    };
    const ProgramResult result = run.run();
    ASSERT_EQ(stopped.size(), 4U) << "no workers were seen\n" << result.out;
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    for (const int worker : stopped) {
        EXPECT_TRUE(endsWithin(worker, std::chrono::seconds(5))) << worker;
    }
    const std::vector<std::string> failed =
        filesFailedWith(result.err, "passed the time limit of 4 s", kFailedCount);
    EXPECT_EQ(std::set<std::string>(failed.begin(), failed.end()).size(), 4U) << result.err;
    EXPECT_EQ(resizedCount(result.out), kImages - 4) << result.out;
    for (const std::string& file : failed) {
        EXPECT_EQ(result.out.find("  " + file + "\n"), std::string::npos) << file;
    }
    expectOnlyWholeCopies(tree.root() / "save");
}

// The workers outlive the process that starts them, so losing it alone costs no file;
// losing them too fails only the files they were working on, and the program does the rest.
TEST(WorkerProcess, LosingTheStarterAndTheWorkersFailsOnlyTheFilesInFlight) {
    if (!fourCoresUsable()) {
        GTEST_SKIP() << "needs taskset and cores 0 to 3";
    }
    for (const bool workersToo : {false, true}) {
        SCOPED_TRACE(workersToo);
        TemporaryTree tree;
        makeTree(tree);
        ProgramRun run = resizeOnFourCores(tree);
        int starter = -1;
        run.whileRunning = [&](int pid) {
            std::vector<int> workers = childrenOf(pid);
            const int found = starterAmong(workers);
            std::erase(workers, found);
            if (starter < 0 && workers.size() == 4 && copiesIn(tree.root() / "save") >= 8) {
                starter = found;
                kill(starter, SIGKILL);
                for (const int worker : workersToo ? workers : std::vector<int>()) {
                    kill(worker, SIGKILL);
                }
            }
        };
        const ProgramResult result = run.run();
        ASSERT_GE(starter, 0) << "no starter was seen\n" << result.out;
        ASSERT_FALSE(result.killed) << "the run did not end\n" << result.err;
        const std::vector<std::string> lost =
            filesFailedWith(result.err, "the worker process ended while working on it",
                            "TavroImageResizer: the process that starts the worker processes "
                            "ended: .*|" +
                                std::string(kFailedCount));
        EXPECT_EQ(result.exitStatus, lost.empty() ? 0 : 3) << result.err;
        EXPECT_LE(lost.size(), workersToo ? 4U : 0U) << result.err;
        EXPECT_EQ(resizedCount(result.out), kImages - static_cast<int>(lost.size())) << result.out;
        for (const std::string& file : lost) {
            EXPECT_EQ(result.out.find("  " + file + "\n"), std::string::npos) << file;
        }
        expectOnlyWholeCopies(tree.root() / "save");
    }
}

// The program alone stopped past the limit while it works on a large file: the watchdog
// sees the limit passed as soon as it runs again, and the file has work left.
TEST(WorkerProcess, AFileWorkedOnInTheProgramEndsTheRunAtItsTimeLimit) {
    if (!fourCoresUsable()) {
        GTEST_SKIP() << "needs taskset and cores 0 to 3";
    }
    struct Case {
        const char* cores;
        bool smallFileFirst;
        const char* summary;
    };
    for (const Case& each : {Case{"0", true, "OK. Resized 1 files in the folder"},
                             Case{"0-3", false, "Failed to resize "}}) {
        SCOPED_TRACE(each.cores);
        TemporaryTree tree;
        if (each.smallFileFirst) {
            writeTestImage(tree.root() / "images" / "a.png", 64, 48);
        }
        const fs::path large = tree.root() / "images" / "b.png";
        writeTestImage(large, 1600, 1200);
        ProgramRun run = resizeOnCores(tree, each.cores, TAVRO_SHORT_LIMIT_PROGRAM_PATH, "400%");
        const long tick = sysconf(_SC_CLK_TCK);
        bool continued = false;
        std::chrono::steady_clock::time_point stoppedAt;
        run.whileRunning = [&](int pid) {
            if (continued) {
                return;
            }
            if (stoppedAt == std::chrono::steady_clock::time_point()) {
                // Past the start and the small file: at work on the large one.
                if (statOf(pid).ticks * 1000 / tick >= 300) {
                    kill(pid, SIGSTOP);
                    stoppedAt = std::chrono::steady_clock::now();
                }
            } else if (std::chrono::steady_clock::now() - stoppedAt > std::chrono::seconds(6)) {
                kill(pid, SIGCONT);
                continued = true;
            }
        };
        const ProgramResult result = run.run();
        // On a loaded machine the limit may pass before the program is stopped at all; the
        // outcome is the same.
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_EQ(result.err,
                  "TavroImageResizer: " + large.string() + ": passed the time limit of 4 s\n");
        EXPECT_NE(result.out.find(each.summary), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("ResizedImageSize: width=6400 height=4800"), std::string::npos)
            << result.out;
        EXPECT_FALSE(fs::exists(tree.root() / "save" / "b.png"));
    }
}

// Root is not held to the process limit: the run is made as a user of its own, one no
// other process has.
TEST(WorkerProcess, AProcessLimitNarrowsTheRunAndEveryImageGetsItsCopy) {
    if (!fourCoresUsable() || ::getuid() != 0 || !fs::exists("/usr/bin/setpriv") ||
        !fs::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "needs root, setpriv, prlimit, taskset and cores 0 to 3";
    }
    constexpr int kFew = 40;
    const std::string user = std::to_string(200000 + ::getpid() % 100000);
    struct Case {
        int limit;
        std::string err;
    };
    const std::string narrowed = "TavroImageResizer: the process limit leaves room for ";
    for (const Case& each :
         {Case{8, narrowed + "7 more processes and threads: one file is worked on at a time, "
                             "not 4\n"},
          Case{20, narrowed + "19 more processes and threads: 2 files are worked on at a time, "
                              "not 4\n"},
          Case{40, ""}}) {
        SCOPED_TRACE(each.limit);
        TemporaryTree tree;
        makeTree(tree, kFew);
        fs::permissions(tree.root(), fs::perms::all);
        ProgramRun run;
        run.program = "/usr/bin/taskset";
        run.arguments = {"-c",
                         "0-3",
                         "/usr/bin/setpriv",
                         "--reuid=" + user,
                         "--regid=" + user,
                         "--clear-groups",
                         "/usr/bin/prlimit",
                         "--nproc=" + std::to_string(each.limit),
                         "--",
                         TAVRO_PROGRAM_PATH,
                         (tree.root() / "images").string() + "/",
                         (tree.root() / "save").string() + "/",
                         "50%"};
        // The leak check at the end would need a thread of its own.
        run.environment = {"ASAN_OPTIONS=detect_leaks=0"};
        run.killAfterMilliseconds = 300000;
        const ProgramResult result = run.run();
        if (result.exitStatus == 126 || result.err.find("Permission denied") != std::string::npos) {
            GTEST_SKIP() << "the program cannot be run as another user here: " << result.err;
        }
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, each.err);
        EXPECT_EQ(resizedCount(result.out), kFew) << result.out;
        EXPECT_EQ(copiesIn(tree.root() / "save"), static_cast<std::size_t>(kFew));
        expectOnlyWholeCopies(tree.root() / "save");
    }
}

// --jobs N: never more than N workers; one job makes no process at all; the same copies.
TEST(WorkerProcess, TheJobCountBoundsTheWorkers) {
    if (!fourCoresUsable()) {
        GTEST_SKIP() << "needs taskset and cores 0 to 3";
    }
    TemporaryTree tree;
    makeTree(tree);
    std::string firstOut;
    for (const char* jobs : {"2", "1", "9"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(tree.root() / "save");
        ProgramRun run = resizeOnFourCores(tree);
        run.arguments.insert(run.arguments.begin() + 3, {"--jobs", jobs});
        std::size_t most = 0;
        std::size_t children = 0;
        // Only while two or more copies are still to be made: a sanitized program's leak
        // check at its exit runs in a child of its own, and the last copy may land between
        // the count and the look at the children.
        run.whileRunning = [&](int pid) {
            if (copiesIn(tree.root() / "save") + 1 < static_cast<std::size_t>(kImages)) {
                most = std::max(most, workersOf(pid).size());
                children = std::max(children, childrenOf(pid).size());
            }
        };
        const ProgramResult result = run.run();
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // Beyond the four usable cores the count is theirs.
        EXPECT_LE(most, std::string(jobs) == "9" ? 4U : std::stoul(jobs));
        // Workers are the program's children, beside the process that starts them.
        if (std::string(jobs) == "1") {
            EXPECT_EQ(children, 0U);
        } else {
            EXPECT_GE(children, 1U);
        }
        EXPECT_EQ(copiesIn(tree.root() / "save"), static_cast<std::size_t>(kImages));
        if (firstOut.empty()) {
            firstOut = result.out;
        } else {
            EXPECT_EQ(result.out, firstOut);
        }
    }
}
