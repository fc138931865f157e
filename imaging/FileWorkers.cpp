/*
 * Packs each size query or resize into a byte string, has a worker process answer it and unpacks
 * the reply, or does the same work in this process when there are no workers. The public methods
 * write the request with Fields, serve reads it in the worker and writes the reply, and the caller
 * reads that back; nothing in the bytes names a field, so each side must take the fields in
 * exactly the order and types the other put them. Work done in this process runs under a
 * FileWatchdog::Watch, whose expiry ends the whole process.
 */
#include "FileWorkers.h"

#include "Console.h"
#include "ConsoleCapture.h"
#include "Exception.h"
#include "FailureReport.h"
#include "SaveFolder.h"
#include "TaskRoom.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace Korin {
namespace {

// Requests: their kind, then their fields (for a size query the count of files, then
// their paths; a resize's end with the copy options, which the worker's resizer takes on).
// Replies to a resize: its outcome, then what was printed for standard output and for
// standard error, and an exception's message; to a size query: found, width, height and
// the reason it failed of each file.
enum Kind : char { Resize = 'R', Size = 'S' };
// One byte wide, so that serve's put of it matches resizeFile's take<char>.
// WorkerProcesses::Outcome is another matter: it tells whether a reply came at all.
enum Outcome : char { NotWritten = 0, Written = 1, Thrown = 2 };

const char* const kLostReason = "the worker process ended while working on it";

// Fields go as raw bytes: both ends are the same program.
class Fields {
public:
    // Only a view is kept, so the request or reply being read must outlive this object.
    explicit Fields(std::string_view bytes = {}) : bytes(bytes) {}

    // For plain values only. A std::string passed as it is would pick this template and send the
    // object's own bytes, pointer included, which is why callers wrap strings in std::string_view.
    template <typename Value> void put(Value value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // A 64-bit length goes before the bytes, so "ab" takes 10 bytes and text may hold nulls.
    void put(std::string_view text) {
        put(static_cast<std::uint64_t>(text.size()));
        out.append(text);
    }
    void put(const wchar_t* text) {
        put(std::string_view(reinterpret_cast<const char*>(text),
                             std::wcslen(text) * sizeof(wchar_t)));
    }

    // When too few bytes are left, the result is the zero value and nothing is consumed, so
    // reading past the end gives false, 0 and empty text.
    template <typename Value> Value take() {
        Value value{};
        if (bytes.size() >= sizeof value) {
            std::memcpy(&value, bytes.data(), sizeof value);
            bytes.remove_prefix(sizeof value);
        }
        return value;
    }
    // The length is cut to what is left, so the view never reaches past the input.
    std::string_view takeBytes() {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(take<std::uint64_t>(), bytes.size()));
        const std::string_view text = bytes.substr(0, length);
        bytes.remove_prefix(length);
        return text;
    }
    // Copied rather than viewed in place, as the bytes may not be aligned for wchar_t.
    std::wstring takeText() {
        const std::string_view raw = takeBytes();
        std::wstring text(raw.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), raw.data(), text.size() * sizeof(wchar_t));
        return text;
    }

    std::string out;

private:
    std::string_view bytes;
};

} // namespace

// With a count below 2 start() forks nothing, so the watchdog's thread may linger; otherwise it
// runs only while a file is watched here.
FileWorkers::FileWorkers(ImageResizer& resizer, unsigned count)
    : resizer(resizer), count(count),
      watchdog([this](const wchar_t* source,
                      FileTimeLimit::Duration limit) { passedLimitHere(source, limit); },
               count < 2) {}

// With room for 30 more tasks and 8 cores, (30 - 6) / 6 gives 4 files at a time. Room for 6 or
// fewer gives 0, raised to 1 so that the run still goes on.
unsigned FileWorkers::widthFor(unsigned cores) {
    // The imaging library starts up to four threads for a save; this process keeps room
    // for its own and for the process that starts the workers.
    constexpr unsigned kTasksPerFile = 6;
    constexpr unsigned kTasksOfThisProcess = 6;
    if (cores < 2) {
        return cores;
    }
    const unsigned room = TaskRoom::left();
    if (room == TaskRoom::kUnlimited) {
        return cores;
    }
    // The comparison comes first because the unsigned subtraction would wrap round to a huge
    // number.
    const unsigned fit =
        room > kTasksOfThisProcess ? (room - kTasksOfThisProcess) / kTasksPerFile : 0;
    if (fit >= cores) {
        return cores;
    }
    const unsigned width = std::max(fit, 1U);
    FailureReport::run("the process limit leaves room for " + std::to_string(room) +
                       " more processes and threads: " +
                       (width == 1 ? std::string("one file is worked on at a time")
                                   : std::to_string(width) + " files are worked on at a time") +
                       ", not " + std::to_string(cores));
    return width;
}

void FileWorkers::start() {
    // A second call changes nothing, and with a count below 2 processes stays null, which the
    // methods below take as "work here".
    if (count > 1 && processes == nullptr) {
        processes = std::make_unique<WorkerProcesses>(
            count,
            [this](std::string_view request, FolderHandle folder) {
                return serve(request, std::move(folder));
            },
            [](const std::string& reason) { FailureReport::run(reason); });
    }
}

// The watchdog's thread reads this without a lock, so it is to be set before any file is worked on
// in this process.
void FileWorkers::onTimeLimitHere(std::function<void()> end) {
    endRun = std::move(end);
}

void FileWorkers::passedLimitHere(const wchar_t* source, FileTimeLimit::Duration limit) const {
    reportLostWork(source, WorkerProcesses::Outcome::TimedOut, limit);
    if (endRun) {
        endRun();
    }
    Console::finishOutput("TavroImageResizer");
    // Runs no destructors or exit handlers: the overdue work is still using its objects on another
    // thread, and the watchdog's destructor could not join the thread this runs on.
    std::_Exit(1);
}

std::vector<FileWorkers::ImageSize>
FileWorkers::getImageSizes(const std::vector<std::wstring>& paths) const {
    if (processes == nullptr) {
        return getImageSizesHere(paths);
    }
    Fields request;
    request.put(Size);
    request.put(static_cast<std::uint64_t>(paths.size()));
    for (const std::wstring& path : paths) {
        request.put(path.c_str());
    }
    std::string reply;
    FileTimeLimit::Duration limit{};
    const WorkerProcesses::Outcome outcome =
        processes->call(request.out, FolderHandle(), reply, &limit);
    switch (outcome) {
    case WorkerProcesses::Outcome::Replied:
        break;
    case WorkerProcesses::Outcome::NoWorker:
        return getImageSizesHere(paths);
    case WorkerProcesses::Outcome::WorkerLost:
    case WorkerProcesses::Outcome::TimedOut:
        // Ends the recursion below: a query for one path cannot be split further, so the loss is
        // that file's own.
        if (paths.size() == 1) {
            return {ImageSize{false, 0, 0, lostReason(outcome, limit)}};
        }
        // Each file is asked for again on its own, so that only the one that ended the
        // worker fails.
        std::vector<ImageSize> sizes;
        // If the second of three paths ends the worker, three single queries follow, and only the
        // second comes back as not found, with the reason.
        for (const std::wstring& path : paths) {
            sizes.push_back(getImageSizes({path}).front());
        }
        return sizes;
    }
    Fields fields(reply);
    std::vector<ImageSize> sizes(paths.size());
    // Sized by the paths asked for, not by the reply: entries a short reply lacks come out as not
    // found.
    for (ImageSize& size : sizes) {
        size.found = fields.take<bool>();
        size.width = fields.take<int>();
        size.height = fields.take<int>();
        size.reason = fields.takeBytes();
    }
    return sizes;
}

std::vector<FileWorkers::ImageSize>
FileWorkers::getImageSizesHere(const std::vector<std::wstring>& paths) const {
    std::vector<ImageSize> sizes(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // One watch for each file, so that each has a time limit of its own rather than a share of
        // one for the whole list.
        const FileWatchdog::Watch watch(watchdog, paths[i].c_str());
        sizes[i].found = resizer.getImageSize(paths[i].c_str(), sizes[i].width, sizes[i].height);
        if (!sizes[i].found) {
            sizes[i].reason = ImageResizer::takeFailureReason();
        }
    }
    return sizes;
}

bool FileWorkers::resizeFile(const wchar_t* source, const SaveFolder& folder, const wchar_t* name,
                             const wchar_t* destination, const wchar_t* resizeParam,
                             const CopyMarks& marks) const {
    // A null text has no form in a request, since put measures it with wcslen, so such calls go
    // straight to the resizer here.
    if (processes == nullptr || source == nullptr || name == nullptr || destination == nullptr ||
        resizeParam == nullptr) {
        // The watchdog makes a std::wstring of the source on expiry, which a null pointer would
        // not allow.
        const FileWatchdog::Watch watch(watchdog, source != nullptr ? source : L"");
        return resizer.resizeFile(source, folder, name, destination, resizeParam, marks);
    }
    Fields request;
    request.put(Resize);
    request.put(folder.mayWrite);
    request.put(std::string_view(folder.refusal));
    for (const wchar_t* text : {source, name, destination, resizeParam}) {
        request.put(text);
    }
    request.put(std::string_view(marks.temporaryTag));
    request.put(std::string_view(marks.sourceRecord));
    // Sent with every resize, because a worker has its own copy of the resizer and does not see
    // options set here after the fork.
    const CopyOptions& options = resizer.copyOptions();
    request.put(options.box);
    request.put(options.shrinkOnly);
    request.put(options.quality);
    request.put(options.format);
    std::string reply;
    // Without a worker the same arguments are used again here, now under a watch. A lost or
    // timed-out file is not tried again: its reply already says "not written".
    if (call(request.out, folder.handle, source, reply) == WorkerProcesses::Outcome::NoWorker) {
        const FileWatchdog::Watch watch(watchdog, source);
        return resizer.resizeFile(source, folder, name, destination, resizeParam, marks);
    }
    Fields fields(reply);
    const auto outcome = fields.take<char>();
    // Printed before the outcome is looked at, so that what the worker printed before an exception
    // still appears.
    Console::write(fields.takeBytes());
    Console::writeError(fields.takeBytes());
    if (outcome == Thrown) {
        // The copy adds the ending null that the view into the reply lacks.
        throw Exception(std::string(fields.takeBytes()).c_str(), 0);
    }
    return outcome == Written;
}

WorkerProcesses::Outcome FileWorkers::call(const std::string& request, const FolderHandle& folder,
                                           const wchar_t* source, std::string& reply) const {
    FileTimeLimit::Duration limit{};
    const WorkerProcesses::Outcome outcome = processes->call(request, folder, reply, &limit);
    if (outcome == WorkerProcesses::Outcome::WorkerLost ||
        outcome == WorkerProcesses::Outcome::TimedOut) {
        reportLostWork(source, outcome, limit);
        // The file has failed; a reply of nothing says so.
        reply.assign(1, NotWritten);
    }
    return outcome;
}

std::string FileWorkers::lostReason(WorkerProcesses::Outcome outcome,
                                    FileTimeLimit::Duration limit) {
    // Rounded to the nearest second, so a limit of 2.6 s reads "3 s"; used only for a time-out.
    const auto seconds = std::chrono::round<std::chrono::seconds>(limit).count();
    return outcome == WorkerProcesses::Outcome::TimedOut
               ? "passed the time limit of " + std::to_string(seconds) + " s"
               : kLostReason;
}

void FileWorkers::reportLostWork(const wchar_t* source, WorkerProcesses::Outcome outcome,
                                 FileTimeLimit::Duration limit) {
    FailureReport::file(source, lostReason(outcome, limit));
}

// Reads the kind first, then that kind's fields. The folder's handle comes beside the bytes, as it
// cannot travel as one of the fields.
std::string FileWorkers::serve(std::string_view request, FolderHandle folder) const {
    Fields fields(request);
    Fields reply;
    if (fields.take<char>() == Size) {
        for (auto files = fields.take<std::uint64_t>(); files > 0; --files) {
            int width = 0;
            int height = 0;
            const bool found = resizer.getImageSize(fields.takeText().c_str(), width, height);
            reply.put(found);
            reply.put(width);
            reply.put(height);
            reply.put(std::string_view(found ? "" : ImageResizer::takeFailureReason()));
        }
        return reply.out;
    }
    // Each field is taken in a statement of its own, in the order resizeFile put them: taken as
    // arguments of one call, their order would not be fixed.
    SaveFolder save;
    save.mayWrite = fields.take<bool>();
    save.refusal = fields.takeBytes();
    save.handle = std::move(folder);
    const std::wstring source = fields.takeText();
    const std::wstring name = fields.takeText();
    const std::wstring destination = fields.takeText();
    const std::wstring resizeParam = fields.takeText();
    CopyMarks marks;
    marks.temporaryTag = fields.takeBytes();
    marks.sourceRecord = fields.takeBytes();
    CopyOptions options;
    options.box = fields.take<CopyOptions::Box>();
    options.shrinkOnly = fields.take<bool>();
    options.quality = fields.take<int>();
    options.format = fields.take<CopyOptions::Format>();
    resizer.setCopyOptions(options);
    Outcome outcome = NotWritten;
    std::string message;
    std::string printed;
    std::string errors;
    {
        // Takes what the resize prints, so that it can go back in the reply. The texts are
        // collected after the catch, while the capture still lives, so a resize that throws keeps
        // its output too.
        ConsoleCapture capture;
        try {
            outcome = resizer.resizeFile(source.c_str(), save, name.c_str(), destination.c_str(),
                                         resizeParam.c_str(), marks)
                          ? Written
                          : NotWritten;
        } catch (Exception& exception) {
            outcome = Thrown;
            message = exception.getMessage() != nullptr ? exception.getMessage() : "";
        }
        printed = capture.take();
        errors = capture.takeErrors();
    }
    // The order resizeFile reads in; the message is sent for every outcome but read only after
    // Thrown.
    reply.put(outcome);
    reply.put(std::string_view(printed));
    reply.put(std::string_view(errors));
    reply.put(std::string_view(message));
    return reply.out;
}

} // namespace Korin
