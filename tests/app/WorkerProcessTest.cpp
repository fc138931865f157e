// End-to-end: the file jobs' worker processes. A worker killed in the middle of a run
// costs at most the file it was working on: the run ends, every other copy is written
// whole, a replacement takes over and no partial file is left. Killing the program kills its
// workers and the process that starts them.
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
#include <string>
#include <thread>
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

// The program's one child starts the workers: they are its children.
std::vector<int> workersOf(int pid) {
    std::vector<int> workers;
    for (const int child : childrenOf(pid)) {
        const std::vector<int> below = childrenOf(child);
        workers.insert(workers.end(), below.begin(), below.end());
    }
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
void makeTree(const TemporaryTree& tree) {
    const fs::path first = tree.root() / "images" / "img000.png";
    writeTestImage(first, 1600, 1200);
    for (int i = 1; i < kImages; ++i) {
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

ProgramRun resizeOnFourCores(const TemporaryTree& tree) {
    ProgramRun run;
    run.program = "/usr/bin/taskset";
    run.arguments = {"-c",
                     "0-3",
                     TAVRO_PROGRAM_PATH,
                     (tree.root() / "images").string() + "/",
                     (tree.root() / "save").string() + "/",
                     "50%"};
    return run;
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
                workers.insert(workers.end(), found.begin(), found.end());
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
        // Only while copies are still to be made: a sanitized program's leak check at its
        // exit runs in a child of its own.
        run.whileRunning = [&](int pid) {
            if (copiesIn(tree.root() / "save") < static_cast<std::size_t>(kImages)) {
                most = std::max(most, workersOf(pid).size());
                children = std::max(children, childrenOf(pid).size());
            }
        };
        const ProgramResult result = run.run();
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // Beyond the four usable cores the count is theirs.
        EXPECT_LE(most, std::string(jobs) == "9" ? 4U : std::stoul(jobs));
        EXPECT_EQ(children, std::string(jobs) == "1" ? 0U : 1U);
        EXPECT_EQ(copiesIn(tree.root() / "save"), static_cast<std::size_t>(kImages));
        if (firstOut.empty()) {
            firstOut = result.out;
        } else {
            EXPECT_EQ(result.out, firstOut);
        }
    }
}
