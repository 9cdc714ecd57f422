/*
 * Writes bytes to a connected socket without blocking the sender, and leaves the rest to a
 * background thread. Send appends to pending_ and tries to write at once under mutex_; what
 * remains wakes Execute, which polls without the lock and then writes on. Replaced or detached
 * duplicates go through retired_, so that the polling thread closes them itself. A failure, a
 * stall or an overfull queue ends in Break, and sends are dropped until Attach sets up a new
 * duplicate.
 */
#include "net/OutgoingQueue.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velisara {
namespace {

// How often the thread looks again at a socket that takes nothing.
constexpr std::chrono::milliseconds PollStep{100};

} // namespace

OutgoingQueue::OutgoingQueue(Limits limits) : limits_(limits) {}

OutgoingQueue::~OutgoingQueue() = default; // the thread is stopped and joined

void OutgoingQueue::Attach(int fd) {
    if (!thread_.joinable()) {
        thread_ =
            std::jthread([this](const std::stop_token& stop) { Execute(stop); }); // with the first connection
    }
    const MutexLock lock(mutex_);
    if (fd_.Valid()) {
        // Not closed here: the thread may be polling it, and a closed number could be given to
        // another file at once.
        retired_.push_back(std::move(fd_));
    }
    // The duplicate has its own number but shares the socket, so the shutdown in Break also
    // reaches the reader's descriptor.
    fd_ = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    pending_.clear();
    written_ = 0;
    broken_ = !fd_.Valid();
    changed_.notify_all();
}

void OutgoingQueue::Detach() {
    const MutexLock lock(mutex_);
    if (fd_.Valid()) {
        retired_.push_back(std::move(fd_));
    }
    pending_.clear();
    written_ = 0;
    changed_.notify_all();
}

void OutgoingQueue::Send(const std::uint8_t* bytes, std::size_t count) {
    const MutexLock lock(mutex_);
    if (!fd_.Valid() || broken_ || count == 0) {
        return;
    }
    // The stall clock restarts only when nothing was waiting; otherwise the idle time before this
    // send would count as a stall.
    if (WaitingLocked() == 0) {
        pending_.clear();
        written_ = 0;
        lastProgress_ = std::chrono::steady_clock::now();
    }
    if (WaitingLocked() + count > limits_.MaxWaiting) {
        Break();
        return;
    }
    // Erasing only once half is written keeps the moves cheap: with 100 bytes held, 50 written are
    // erased by moving 50, while 40 written stay for now.
    if (written_ > 0 && written_ >= pending_.size() / 2) {
        pending_.erase(0, written_); // what was written goes before the text grows further
        written_ = 0;
    }
    pending_.append(reinterpret_cast<const char*>(bytes), count);
    // Reaching HoldLimit writes even during a hold, which bounds what gathers.
    if (held_ && WaitingLocked() < HoldLimit) {
        return;
    }
    WriteOrBreak();
}

void OutgoingQueue::Hold() {
    const MutexLock lock(mutex_);
    held_ = true;
}

void OutgoingQueue::Release() {
    const MutexLock lock(mutex_);
    held_ = false;
    if (fd_.Valid() && !broken_ && WaitingLocked() > 0) {
        WriteOrBreak();
    }
}

void OutgoingQueue::WriteOrBreak() {
    if (!WriteWhatTheSocketTakes()) {
        Break();
        return;
    }
    if (WaitingLocked() > 0) {
        changed_.notify_all();
    }
}

bool OutgoingQueue::Drain(std::chrono::milliseconds timeout) {
    MutexLock lock(mutex_);
    if (held_) {
        held_ = false; // what is held goes first
        if (fd_.Valid() && !broken_ && WaitingLocked() > 0) {
            WriteOrBreak();
        }
    }
    // The wait gives up the mutex, so the thread can write meanwhile. A broken or detached socket
    // ends it early, as nothing more will be written.
    changed_.wait_for(lock, timeout,
                      [this]() REQUIRES(mutex_) { return !fd_.Valid() || broken_ || WaitingLocked() == 0; });
    return WaitingLocked() == 0;
}

std::size_t OutgoingQueue::Waiting() const {
    const MutexLock lock(mutex_);
    return WaitingLocked();
}

// A full socket counts as success with bytes left over; other errors except EINTR return false.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the process.
bool OutgoingQueue::WriteWhatTheSocketTakes() {
    while (WaitingLocked() > 0) {
        const ssize_t put =
            ::send(fd_.Fd(), pending_.data() + written_, WaitingLocked(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        written_ += static_cast<std::size_t>(put);
        lastProgress_ = std::chrono::steady_clock::now();
    }
    pending_.clear();
    written_ = 0;
    return true;
}

void OutgoingQueue::Break() {
    ::shutdown(fd_.Fd(), SHUT_RDWR);
    pending_.clear();
    written_ = 0;
    broken_ = true;
    changed_.notify_all();
}

void OutgoingQueue::Execute(const std::stop_token& stop) {
    // The wait ends at a stop too, and the poll below lasts one PollStep at most.
    mutex_.lock();
    for (;;) {
        changed_.wait(mutex_, stop, [this]() REQUIRES(mutex_) {
            return !retired_.empty() || (fd_.Valid() && !broken_ && WaitingLocked() > 0);
        });
        if (!retired_.empty()) {
            std::vector<UniqueFd> closing;
            // The swap empties retired_ under the lock; no poll is under way here, so closing
            // cannot pull a descriptor from under one.
            closing.swap(retired_);
            mutex_.unlock();
            closing.clear(); // closes them, outside the lock
            mutex_.lock();
        }
        if (stop.stop_requested()) {
            break;
        }
        if (!fd_.Valid() || broken_ || WaitingLocked() == 0) {
            continue;
        }
        // Waits for room without the lock, so that the main loop may go on queueing meanwhile.
        const int fd = fd_.Fd();
        mutex_.unlock();
        pollfd entry{fd, POLLOUT, 0};
        ::poll(&entry, 1, static_cast<int>(PollStep.count()));
        mutex_.lock();
        // Comparing numbers is enough: a replaced duplicate stays open in retired_ until this
        // thread closes it, so the new one cannot have the same number.
        if (fd_.Fd() != fd || broken_ || stop.stop_requested()) {
            continue; // detached meanwhile: the duplicate is closed at the next turn
        }
        // The result of poll is not needed, since the send shows room or failure itself. Stall is
        // checked after that attempt, so bytes just taken reset the clock first.
        if (!WriteWhatTheSocketTakes() ||
            (WaitingLocked() > 0 && std::chrono::steady_clock::now() - lastProgress_ >= limits_.Stall)) {
            Break();
        }
        if (WaitingLocked() == 0) {
            changed_.notify_all(); // for Drain
        }
    }
    mutex_.unlock();
}

} // namespace velisara
