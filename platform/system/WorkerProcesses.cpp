#include "WorkerProcesses.h"

#include "Console.h"
#include "FileTimeLimit.h"
#include "MemoryBudget.h"
#include "RetryOnInterrupt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

// What a worker needs of its own beside the budget's whole pictures: its libvips state and
// the strips of a streaming decode and resize.
constexpr std::size_t kWorkerBytes = std::size_t{64} << 20;

// A message is its kind, the length of its bytes and the bytes. Kinds: a request and its
// reply; for the budget a borrow, its grant and a give-back (their bytes: a size); the
// pixels of a decode begun; to the starter a start, answered with the worker's process id
// and its socket, or with -1 and the errno of the failed start.
enum Kind : char {
    Request = 'Q',
    Reply = 'A',
    Borrow = 'B',
    Grant = 'G',
    GiveBack = 'F',
    Working = 'D',
    Start = 'S',
    Started = 'P',
};

constexpr std::size_t kHeaderBytes = 1 + sizeof(std::uint64_t);

using Clock = std::chrono::steady_clock;

class Channel {
public:
    // Past the deadline a send or receive that has to wait fails; by default none waits
    // for long enough to fail.
    explicit Channel(int fd, Clock::time_point deadline = Clock::time_point::max())
        : fd(fd), deadline(deadline) {}

    void setDeadline(Clock::time_point until) { deadline = until; }
    // Whether the last failure was the deadline passing.
    bool timedOut() const { return late; }

    // Writes the whole message, the descriptor (when not -1) passed along with it.
    bool send(char kind, std::string_view bytes, int descriptor = -1) const {
        char header[kHeaderBytes];
        header[0] = kind;
        const std::uint64_t length = bytes.size();
        std::memcpy(header + 1, &length, sizeof length);
        iovec parts[2] = {{header, kHeaderBytes}, {const_cast<char*>(bytes.data()), bytes.size()}};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        if (descriptor >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
        }
        std::size_t left = kHeaderBytes + bytes.size();
        while (left > 0) {
            if (!waitFor(POLLOUT)) {
                return false;
            }
            const ssize_t sent = retryOnInterrupt(
                [&] { return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (sent <= 0) {
                return false;
            }
            left -= static_cast<std::size_t>(sent);
            message.msg_control = nullptr;
            message.msg_controllen = 0;
            std::size_t done = static_cast<std::size_t>(sent);
            while (message.msg_iovlen > 0 && done >= message.msg_iov[0].iov_len) {
                done -= message.msg_iov[0].iov_len;
                ++message.msg_iov;
                --message.msg_iovlen;
            }
            if (message.msg_iovlen > 0) {
                message.msg_iov[0].iov_base =
                    static_cast<char*>(message.msg_iov[0].iov_base) + done;
                message.msg_iov[0].iov_len -= done;
            }
        }
        return true;
    }

    // Reads one whole message; a descriptor that came with it goes into descriptor (and
    // is closed when that is null). False at the end of the stream or on a failure.
    bool receive(char& kind, std::string& bytes, int* descriptor = nullptr) const {
        char header[kHeaderBytes];
        if (!readAll(header, kHeaderBytes, descriptor)) {
            return false;
        }
        kind = header[0];
        std::uint64_t length = 0;
        std::memcpy(&length, header + 1, sizeof length);
        bytes.resize(length);
        return readAll(bytes.data(), bytes.size(), descriptor);
    }

    bool sendSize(char kind, std::size_t size) const {
        const std::uint64_t value = size;
        return send(kind, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
    }

    static std::size_t sizeIn(const std::string& bytes) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
        return static_cast<std::size_t>(value);
    }

private:
    bool readAll(char* into, std::size_t length, int* descriptor) const {
        while (length > 0) {
            iovec part{into, length};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            if (!waitFor(POLLIN)) {
                return false;
            }
            const ssize_t got = retryOnInterrupt(
                [&] { return ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT); });
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
                 item = CMSG_NXTHDR(&message, item)) {
                if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_RIGHTS) {
                    int received = -1;
                    std::memcpy(&received, CMSG_DATA(item), sizeof(int));
                    if (descriptor != nullptr && *descriptor < 0) {
                        *descriptor = received;
                    } else {
                        ::close(received);
                    }
                }
            }
            into += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Waits until the socket is ready for events or has closed; false once the deadline
    // has passed.
    bool waitFor(short events) const {
        for (;;) {
            int wait = -1;
            if (deadline != Clock::time_point::max()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
            }
            pollfd ready{fd, events, 0};
            const int count = ::poll(&ready, 1, wait);
            if (count > 0) {
                return true;
            }
            if (count < 0 && errno != EINTR) {
                return true; // the call that follows reports it
            }
            if (count == 0 && Clock::now() >= deadline) {
                late = true;
                return false;
            }
        }
    }

    int fd;
    Clock::time_point deadline;
    mutable bool late = false;
};

// In a worker: the budget's bytes asked for from the parent, one request at a time, and
// each decode begun told to the parent, which watches the worker's time.
class ParentLink final : public Gdiplus::MemoryBudget::Lender, public FileTimeLimit::Listener {
public:
    explicit ParentLink(const Channel& channel) : channel(channel) {}

    void borrow(std::size_t bytes) override {
        const std::lock_guard hold(lock);
        char kind = 0;
        std::string granted;
        if (!channel.sendSize(Borrow, bytes) || !channel.receive(kind, granted) || kind != Grant) {
            // The parent is gone: so is the run.
            ::_exit(1);
        }
    }

    void giveBack(std::size_t bytes) override { sendOrEnd(GiveBack, bytes); }

    void working(std::uint64_t pixels) override { sendOrEnd(Working, pixels); }
    // The budget is the parent's, which counts the waits for it itself.
    void waited(std::chrono::steady_clock::duration) override {}

private:
    void sendOrEnd(char kind, std::size_t size) {
        const std::lock_guard hold(lock);
        if (!channel.sendSize(kind, size)) {
            ::_exit(1);
        }
    }

    const Channel& channel;
    std::mutex lock;
};

bool runsOneThread() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(tasks);
    return count == 1;
}

// A worker's first parent exits at once, and the program, which takes in the orphans of
// its descendants, becomes its parent: the worker then dies with the program and not with
// the starter, so losing the starter costs no file at work.
[[noreturn]] void serveInWorker(int fd, pid_t first, pid_t program,
                                const WorkerProcesses::Serve& serve) {
    while (::getppid() == first) {
        ::usleep(100);
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != program) {
        ::_exit(1);
    }
    const Channel channel(fd);
    ParentLink link(channel);
    Gdiplus::MemoryBudget::process().borrowFrom(&link);
    FileTimeLimit::listenOnThisThread(&link);
    for (;;) {
        char kind = 0;
        std::string request;
        int descriptor = -1;
        if (!channel.receive(kind, request, &descriptor)) {
            ::_exit(0);
        }
        std::string reply;
        try {
            reply = serve(request, FolderHandle::adopt(descriptor));
        } catch (...) {
            ::_exit(1);
        }
        if (!channel.send(Reply, reply)) {
            ::_exit(1);
        }
    }
}

// Forks a worker through a process that ends at once (see serveInWorker). Its answer:
// the worker's process id, or -1, and the errno of a failed fork.
void forkWorker(int starterFd, int workerFd, pid_t program, const WorkerProcesses::Serve& serve,
                std::int64_t (&answer)[2]) {
    answer[0] = -1;
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        answer[1] = errno;
        return;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(starterFd);
        ::close(pidPipe[0]);
        const pid_t self = ::getpid();
        std::int64_t forked[2] = {::fork(), 0};
        forked[1] = errno;
        if (forked[0] == 0) {
            ::close(pidPipe[1]);
            serveInWorker(workerFd, self, program, serve);
        }
        const bool told = ::write(pidPipe[1], forked, sizeof forked) == sizeof forked;
        ::_exit(told ? 0 : 1);
    }
    answer[1] = errno;
    ::close(pidPipe[1]);
    if (middle > 0) {
        if (retryOnInterrupt([&] { return ::read(pidPipe[0], answer, sizeof answer); }) !=
            sizeof answer) {
            answer[0] = -1;
            answer[1] = EAGAIN;
        }
        retryOnInterrupt([&] { return ::waitpid(middle, nullptr, 0); });
    }
    ::close(pidPipe[0]);
}

// The starter: a process that stays with one thread and forks a worker for each Start
// request, replying with the worker's process id and passing its socket.
[[noreturn]] void runStarter(int fd, pid_t program, const WorkerProcesses::Serve& serve) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != program) {
        ::_exit(1);
    }
    const Channel channel(fd);
    for (;;) {
        char kind = 0;
        std::string request;
        if (!channel.receive(kind, request)) {
            break;
        }
        int pair[2] = {-1, -1};
        std::int64_t answer[2] = {-1, 0};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            answer[1] = errno;
        } else {
            forkWorker(fd, pair[1], program, serve, answer);
            ::close(pair[1]);
        }
        const bool sent = channel.send(
            Started, std::string_view(reinterpret_cast<const char*>(answer), sizeof answer),
            answer[0] > 0 ? pair[0] : -1);
        if (pair[0] >= 0) {
            ::close(pair[0]);
        }
        if (!sent) {
            break;
        }
    }
    ::_exit(0);
}

} // namespace

struct WorkerProcesses::Worker {
    pid_t pid = -1;
    int fd = -1;
    // What the worker has borrowed from the budget and not given back.
    std::vector<Gdiplus::MemoryBudget::Reservation> borrowed;

    // A worker ends once its socket is closed.
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        borrowed.clear();
    }
};

WorkerProcesses::WorkerProcesses(unsigned count, Serve serve, Shortfall shortfall)
    : ceiling(count == 0 ? 0
                         : Gdiplus::MemoryBudget::process().workersThatFit(count, kWorkerBytes)),
      shortfall(std::move(shortfall)) {
    if (count == 0 || !runsOneThread()) {
        return;
    }
    // The budget's size is found once, here, and not again in every worker.
    Gdiplus::MemoryBudget::process();
    // What is buffered now would be written again by every worker that flushes it.
    Console::flush();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        noteShortfall(errno);
        return;
    }
    const pid_t parent = ::getpid();
    // The workers become this process's children (see serveInWorker).
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    starterPid = ::fork();
    if (starterPid == 0) {
        ::close(pair[0]);
        runStarter(pair[1], parent, serve);
    }
    ::close(pair[1]);
    if (starterPid < 0) {
        noteShortfall(errno);
        ::close(pair[0]);
        return;
    }
    starterFd = pair[0];
}

// Every worker is idle now. Each is killed, as a stopped one would never see its socket
// close, and reaped, so that their times count in this process's.
WorkerProcesses::~WorkerProcesses() {
    for (const std::unique_ptr<Worker>& worker : workers) {
        if (worker->fd >= 0) {
            ::kill(worker->pid, SIGKILL);
            worker->close();
            retryOnInterrupt([&] { return ::waitpid(worker->pid, nullptr, 0); });
        }
    }
    if (starterFd >= 0) {
        ::close(starterFd);
    }
    if (starterPid > 0) {
        int status = 0;
        retryOnInterrupt([&] { return ::waitpid(starterPid, &status, 0); });
    }
}

unsigned WorkerProcesses::running() {
    const std::lock_guard hold(lock);
    return alive;
}

void WorkerProcesses::noteShortfall(int error) {
    bool first = false;
    unsigned left = 0;
    {
        const std::lock_guard hold(lock);
        first = !shortfallNoted;
        shortfallNoted = true;
        left = alive;
    }
    if (!first || !shortfall) {
        return;
    }
    if (error == 0) {
        shortfall("the process that starts the worker processes ended: the files left are "
                  "worked on by the workers still running, then in this process");
        return;
    }
    const std::string cause = std::generic_category().message(error);
    shortfall(left == 0 ? "cannot start worker processes (" + cause +
                              "): the files are worked on in this process"
                        : "cannot start more than " + std::to_string(left) + " worker processes (" +
                              cause + "): the run goes on with " + std::to_string(left));
}

// Null when no worker could be started: error is then the cause, 0 when the starter is
// gone (or stopped past the limit, and then killed).
WorkerProcesses::Worker* WorkerProcesses::start(int& error) {
    error = 0;
    const Channel starter(starterFd, Clock::now() + FileTimeLimit::forPixels(0));
    char kind = 0;
    std::string bytes;
    int descriptor = -1;
    if (!starter.send(Start, {}) || !starter.receive(kind, bytes, &descriptor)) {
        if (starter.timedOut()) {
            ::kill(starterPid, SIGKILL);
        }
        return nullptr;
    }
    std::int64_t answer[2] = {-1, 0};
    std::memcpy(answer, bytes.data(), std::min(bytes.size(), sizeof answer));
    if (descriptor < 0) {
        error = answer[1] != 0 ? static_cast<int>(answer[1]) : EAGAIN;
        return nullptr;
    }
    auto worker = std::make_unique<Worker>();
    worker->pid = static_cast<pid_t>(answer[0]);
    worker->fd = descriptor;
    Worker* started = worker.get();
    const std::lock_guard hold(lock);
    workers.push_back(std::move(worker));
    return started;
}

// Workers are started as the jobs need them, up to the ceiling, and again when one is
// lost. A start that fails lowers the ceiling to the workers there are; a wait is only
// ever for a busy worker, which replies, ends or is killed at its time limit.
WorkerProcesses::Worker* WorkerProcesses::acquire() {
    std::unique_lock hold(lock);
    for (;;) {
        if (!idle.empty()) {
            Worker* worker = idle.back();
            idle.pop_back();
            return worker;
        }
        if (starterFd >= 0 && !starterLost && alive < ceiling) {
            ++alive;
            hold.unlock();
            Worker* worker = nullptr;
            int error = 0;
            {
                const std::lock_guard starting(startLock);
                // A worker freed while this one waited for the starter serves instead:
                // short jobs then start few workers.
                hold.lock();
                if (!idle.empty()) {
                    worker = idle.back();
                    idle.pop_back();
                    --alive;
                    return worker;
                }
                hold.unlock();
                worker = start(error);
            }
            hold.lock();
            if (worker != nullptr) {
                return worker;
            }
            --alive;
            if (error == 0) {
                starterLost = true;
            } else {
                ceiling = alive;
            }
            freed.notify_all();
            hold.unlock();
            noteShortfall(error);
            hold.lock();
            continue;
        }
        if (alive == 0) {
            return nullptr;
        }
        freed.wait(hold);
    }
}

void WorkerProcesses::giveBack(Worker* worker, bool lost) {
    if (lost) {
        ::kill(worker->pid, SIGKILL);
        worker->close();
        retryOnInterrupt([&] { return ::waitpid(worker->pid, nullptr, 0); });
    }
    {
        const std::lock_guard hold(lock);
        if (lost) {
            --alive;
        } else {
            idle.push_back(worker);
        }
    }
    // When the last worker is lost, every waiter must see that none is left.
    freed.notify_all();
}

WorkerProcesses::Outcome WorkerProcesses::call(std::string_view request, const FolderHandle& folder,
                                               std::string& reply, FileTimeLimit::Duration* limit) {
    reply.clear();
    // A worker that ended while idle has not seen the request: the next one gets it.
    Worker* worker = acquire();
    Clock::time_point taken = Clock::now();
    while (worker != nullptr &&
           !Channel(worker->fd, taken + FileTimeLimit::forPixels(0))
                .send(Request, request, folder.isOpen() ? folder.descriptor() : -1)) {
        giveBack(worker, true);
        worker = acquire();
        taken = Clock::now();
    }
    if (worker == nullptr) {
        return Outcome::NoWorker;
    }
    // The limit counts from when the worker took the request, plus any time spent here
    // waiting for the budget it asked for.
    std::uint64_t decoded = 0;
    Clock::duration waited{};
    const auto deadline = [&] { return taken + waited + FileTimeLimit::forPixels(decoded); };
    Channel channel(worker->fd, deadline());
    bool replied = true;
    while (replied) {
        char kind = 0;
        std::string bytes;
        if (!channel.receive(kind, bytes)) {
            replied = false;
        } else if (kind == Reply) {
            reply = std::move(bytes);
            break;
        } else if (kind == Borrow) {
            const Clock::time_point asked = Clock::now();
            worker->borrowed.push_back(
                Gdiplus::MemoryBudget::process().reserve(Channel::sizeIn(bytes)));
            waited += Clock::now() - asked;
            channel.setDeadline(deadline());
            replied = channel.send(Grant, {});
        } else if (kind == GiveBack) {
            const std::size_t size = Channel::sizeIn(bytes);
            const auto found =
                std::find_if(worker->borrowed.begin(), worker->borrowed.end(),
                             [size](const auto& held) { return held.bytes() == size; });
            if (found != worker->borrowed.end()) {
                worker->borrowed.erase(found);
            }
        } else if (kind == Working) {
            decoded += Channel::sizeIn(bytes);
            channel.setDeadline(deadline());
        } else {
            replied = false;
        }
    }
    giveBack(worker, !replied);
    if (replied) {
        return Outcome::Replied;
    }
    if (!channel.timedOut()) {
        return Outcome::WorkerLost;
    }
    if (limit != nullptr) {
        *limit = FileTimeLimit::forPixels(decoded);
    }
    return Outcome::TimedOut;
}
