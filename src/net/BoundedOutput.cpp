#include "net/BoundedOutput.h"

#include "core/NumberText.h"
#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {
namespace {

// The most one write gives a descriptor that said it has room, so that the write never blocks for long: a
// terminal may have little room; a pipe, socket or other device that has any takes a page of it at once; a
// file on a disk is never full of a reader's unread bytes, and needs no asking either.
BoundedOutput::Writes WritesFor(int fd) {
    constexpr BoundedOutput::Writes terminal{256, true};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return terminal;
    }
    if (S_ISREG(status.st_mode)) {
        return {1024 * 1024, false};
    }
    // Any other descriptor that is not a terminal (/dev/null of a service, a serial line) takes pages too.
    return ::isatty(fd) == 1 ? terminal : BoundedOutput::Writes{4096, true};
}
// How long the end waits for a slow reader.
constexpr std::chrono::seconds LastWait{1};
// Lines come in bursts (a reply and its log line, a busy chat): woken for the first, the writer gathers
// what follows for this long, so that a busy bot gives the descriptor one write for many lines and wakes the
// writer once for them instead of once a line. Nobody sees a delay this short.
constexpr std::chrono::milliseconds GatherTime{2};

std::string DroppedLine(std::size_t lines) {
    static const char* const forms[] = {"строка", "строки", "строк"};
    const auto n = static_cast<std::int64_t>(lines);
    return std::string(RussianPluralForm(n) == 0 ? "пропущена " : "пропущено ") + GroupedDigits(n, " ") +
           " " + forms[RussianPluralForm(n)] + " журнала: вывод не успевал\n";
}

} // namespace

BoundedOutput::BoundedOutput(int fd, std::string name, std::size_t bound)
    : fd_(fd), name_(std::move(name)), bound_(bound), writes_(WritesFor(fd)) {}

BoundedOutput::~BoundedOutput() {
    {
        MutexLock lock(mutex_);
        if (!thread_.joinable()) {
            return; // nothing was ever written
        }
        changed_.wait_for(lock, LastWait,
                          [this]() REQUIRES(mutex_) { return failed_ || (waiting_.empty() && !writing_); });
        thread_.request_stop();
    }
    changed_.notify_all();
}

void BoundedOutput::WriteLines(std::string_view text) {
    bool idle = false;
    {
        const MutexLock lock(mutex_);
        if (failed_) {
            return;
        }
        const std::string missed = dropped_ > 0 ? DroppedLine(dropped_) : std::string();
        if (waiting_.size() + missed.size() + text.size() + 1 > bound_) {
            dropped_ += 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            return;
        }
        // The writer starts with the first line: a descriptor never written (the errors of a bot that
        // has none) has no thread.
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) {
                pthread_setname_np(pthread_self(), fd_ == STDERR_FILENO ? "stderr" : "stdout");
                Execute(stop);
            });
        }
        // A writer that is busy, or already woken for the lines waiting, takes these too: it is woken only
        // when it may be asleep, not for every line.
        idle = waiting_.empty() && !writing_;
        // Where the dropped lines were, the reader is told how many.
        waiting_ += missed;
        dropped_ = 0;
        waiting_.append(text);
        waiting_ += '\n';
    }
    if (idle) {
        changed_.notify_all();
    }
}

bool BoundedOutput::WriteOut(std::string_view text, std::stop_token& stop) {
    while (!text.empty()) {
        if (writes_.AskFirst) {
            pollfd entry{fd_, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, 100);
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready <= 0) {
                if (stop.stop_requested()) {
                    return true; // the end: what the reader did not take is left
                }
                continue;
            }
            if ((entry.revents & POLLNVAL) != 0) {
                errno = EBADF;
                return false;
            }
        }
        // A reader that went away shows as POLLERR: the write says so with its EPIPE.
        const ssize_t written = ::write(fd_, text.data(), std::min(text.size(), writes_.Chunk));
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void BoundedOutput::Execute(std::stop_token stop) {
    for (;;) {
        std::string text;
        {
            MutexLock lock(mutex_);
            writing_ = false;
            changed_.notify_all();
            changed_.wait(lock, stop,
                          [this]() REQUIRES(mutex_) { return !waiting_.empty() || dropped_ > 0; });
            if (waiting_.empty() && dropped_ == 0) {
                return; // stopped
            }
            writing_ = true; // lines written meanwhile wait for this write without waking the writer
            changed_.wait_for(lock, stop, GatherTime, [] { return false; }); // only the end cuts it short
            text.swap(waiting_);
            if (text.empty()) {
                // All that waited is written: now the reader hears what it missed.
                text = DroppedLine(dropped_);
                dropped_ = 0;
            }
        }
        if (!WriteOut(text, stop)) {
            const int error = errno;
            {
                const MutexLock lock(mutex_);
                failed_ = true;
                writing_ = false;
                waiting_.clear();
            }
            changed_.notify_all();
            if (fd_ != STDERR_FILENO) {
                const std::string line = "velisarad: " + name_ + " больше не принимает журнал (" +
                                         SystemErrorText(error) + "): он туда больше не пишется\n";
                [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
            }
            return;
        }
        if (stop.stop_requested()) {
            return;
        }
    }
}

} // namespace velisara
