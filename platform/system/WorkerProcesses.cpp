#include "WorkerProcesses.h"

#include "Console.h"
#include "MemoryBudget.h"
#include "RetryOnInterrupt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a worker needs of its own beside the budget's whole pictures: its libvips state and
// the strips of a streaming decode and resize.
constexpr std::size_t kWorkerBytes = std::size_t{64} << 20;

// A message is its kind, the length of its bytes and the bytes. Kinds: a request and its
// reply; for the budget a borrow, its grant and a give-back (their bytes: a size); to the
// starter a start, answered with the worker's process id and its socket.
enum Kind : char {
    Request = 'Q',
    Reply = 'A',
    Borrow = 'B',
    Grant = 'G',
    GiveBack = 'F',
    Start = 'S',
    Started = 'P',
};

constexpr std::size_t kHeaderBytes = 1 + sizeof(std::uint64_t);

class Channel {
public:
    explicit Channel(int fd) : fd(fd) {}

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
            const ssize_t sent =
                retryOnInterrupt([&] { return ::sendmsg(fd, &message, MSG_NOSIGNAL); });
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
            const ssize_t got =
                retryOnInterrupt([&] { return ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC); });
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

    int fd;
};

// In a worker: the budget's bytes asked for from the parent, one request at a time.
class ParentLender final : public Gdiplus::MemoryBudget::Lender {
public:
    explicit ParentLender(const Channel& channel) : channel(channel) {}

    void borrow(std::size_t bytes) override {
        const std::lock_guard hold(lock);
        char kind = 0;
        std::string granted;
        if (!channel.sendSize(Borrow, bytes) || !channel.receive(kind, granted) || kind != Grant) {
            // The parent is gone: so is the run.
            ::_exit(1);
        }
    }

    void giveBack(std::size_t bytes) override {
        const std::lock_guard hold(lock);
        if (!channel.sendSize(GiveBack, bytes)) {
            ::_exit(1);
        }
    }

private:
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

[[noreturn]] void serveInWorker(int fd, pid_t parent, const WorkerProcesses::Serve& serve) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        ::_exit(1);
    }
    const Channel channel(fd);
    ParentLender lender(channel);
    Gdiplus::MemoryBudget::process().borrowFrom(&lender);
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

// The starter: a process that stays with one thread and forks a worker, its own child,
// for each Start request, replying with the worker's process id and passing its socket.
// It reaps the workers that have ended at each request and waits for all at the end, so
// that their times count in the parent's.
[[noreturn]] void runStarter(int fd, pid_t parent, const WorkerProcesses::Serve& serve) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        ::_exit(1);
    }
    const Channel channel(fd);
    const pid_t self = ::getpid();
    for (;;) {
        char kind = 0;
        std::string request;
        if (!channel.receive(kind, request)) {
            break;
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        int pair[2] = {-1, -1};
        pid_t pid = -1;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            pid = ::fork();
            if (pid == 0) {
                ::close(fd);
                ::close(pair[0]);
                serveInWorker(pair[1], self, serve);
            }
            ::close(pair[1]);
        }
        const std::int64_t started = pid;
        const bool sent = channel.send(
            Started, std::string_view(reinterpret_cast<const char*>(&started), sizeof started),
            pid > 0 ? pair[0] : -1);
        if (pair[0] >= 0) {
            ::close(pair[0]);
        }
        if (!sent) {
            break;
        }
    }
    while (::wait(nullptr) > 0 || errno == EINTR) {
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

WorkerProcesses::WorkerProcesses(unsigned count, Serve serve)
    : limit(count == 0 ? 0 : Gdiplus::MemoryBudget::process().workersThatFit(count, kWorkerBytes)) {
    if (count == 0 || !runsOneThread()) {
        return;
    }
    // The budget's size is found once, here, and not again in every worker.
    Gdiplus::MemoryBudget::process();
    // What is buffered now would be written again by every worker that flushes it.
    Console::flush();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    const pid_t parent = ::getpid();
    starterPid = ::fork();
    if (starterPid == 0) {
        ::close(pair[0]);
        runStarter(pair[1], parent, serve);
    }
    ::close(pair[1]);
    if (starterPid < 0) {
        ::close(pair[0]);
        return;
    }
    starterFd = pair[0];
}

// The workers' sockets first, so that they end side by side while the starter waits.
WorkerProcesses::~WorkerProcesses() {
    for (const std::unique_ptr<Worker>& worker : workers) {
        worker->close();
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

WorkerProcesses::Worker* WorkerProcesses::start() {
    const Channel starter(starterFd);
    char kind = 0;
    std::string bytes;
    int descriptor = -1;
    if (!starter.send(Start, {}) || !starter.receive(kind, bytes, &descriptor) || descriptor < 0) {
        return nullptr;
    }
    auto worker = std::make_unique<Worker>();
    std::int64_t pid = 0;
    std::memcpy(&pid, bytes.data(), std::min(bytes.size(), sizeof pid));
    worker->pid = static_cast<pid_t>(pid);
    worker->fd = descriptor;
    Worker* started = worker.get();
    const std::lock_guard hold(lock);
    workers.push_back(std::move(worker));
    return started;
}

// Workers are started as the jobs need them, up to the limit, and again when one is lost.
WorkerProcesses::Worker* WorkerProcesses::acquire() {
    std::unique_lock hold(lock);
    for (;;) {
        if (!idle.empty()) {
            Worker* worker = idle.back();
            idle.pop_back();
            return worker;
        }
        if (starterFd >= 0 && !starterLost && alive < limit) {
            ++alive;
            hold.unlock();
            Worker* worker = nullptr;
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
                worker = start();
            }
            hold.lock();
            if (worker != nullptr) {
                return worker;
            }
            --alive;
            starterLost = true;
            freed.notify_all();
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
    }
    {
        const std::lock_guard hold(lock);
        if (lost) {
            --alive;
        } else {
            idle.push_back(worker);
        }
    }
    freed.notify_one();
}
WorkerProcesses::Outcome WorkerProcesses::call(std::string_view request, const FolderHandle& folder,
                                               std::string& reply) {
    reply.clear();
    // A worker that ended while idle has not seen the request: the next one gets it.
    Worker* worker = acquire();
    while (
        worker != nullptr &&
        !Channel(worker->fd).send(Request, request, folder.isOpen() ? folder.descriptor() : -1)) {
        giveBack(worker, true);
        worker = acquire();
    }
    if (worker == nullptr) {
        return Outcome::NoWorker;
    }
    const Channel channel(worker->fd);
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
            worker->borrowed.push_back(
                Gdiplus::MemoryBudget::process().reserve(Channel::sizeIn(bytes)));
            replied = channel.send(Grant, {});
        } else if (kind == GiveBack) {
            const std::size_t size = Channel::sizeIn(bytes);
            const auto found =
                std::find_if(worker->borrowed.begin(), worker->borrowed.end(),
                             [size](const auto& held) { return held.bytes() == size; });
            if (found != worker->borrowed.end()) {
                worker->borrowed.erase(found);
            }
        } else {
            replied = false;
        }
    }
    giveBack(worker, !replied);
    return replied ? Outcome::Replied : Outcome::WorkerLost;
}
