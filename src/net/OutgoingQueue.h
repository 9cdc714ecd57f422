// The bytes on their way to the chat server. They are written at once as far as the socket takes them;
// what it does not take yet waits here and is written by a thread of its own as the socket takes more, so
// that no send ever holds up the main loop, whatever the server does.
#pragma once

#include "core/ThreadSafety.h"
#include "core/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velisara {

class OutgoingQueue {
public:
    struct Limits {
        // Bytes that wait this long without the socket taking any break the connection.
        std::chrono::milliseconds Stall{10000};
        // So do more bytes than this waiting at once.
        std::size_t MaxWaiting = 4 * 1024 * 1024;
    };

    explicit OutgoingQueue(Limits limits);
    ~OutgoingQueue();
    OutgoingQueue(const OutgoingQueue&) = delete;
    OutgoingQueue& operator=(const OutgoingQueue&) = delete;

    // Main loop. From now on the bytes go to this connected socket; nothing waits yet.
    void Attach(int fd);
    // Main loop. The socket is written no more; what still waits is dropped. Before the socket is closed.
    void Detach();
    // Main loop. Writes the bytes or lets them wait. When the connection is to be taken for broken (the
    // socket failed, too much waits, or nothing was taken for Stall), the socket is shut down, so that the
    // reader reports it as a failed read, and everything waiting is dropped; so are the bytes of later sends
    // until the next Attach.
    void Send(const std::uint8_t* bytes, std::size_t count);
    // Main loop. From Hold to Release, sends only gather their bytes (up to HoldLimit), and Release writes
    // them together: the answers to one read from the server go out in one write instead of one each.
    void Hold();
    void Release();
    static constexpr std::size_t HoldLimit = 64 * 1024;
    // Main loop. Waits up to timeout for everything waiting to be written; true when it was.
    bool Drain(std::chrono::milliseconds timeout);
    // The bytes waiting.
    std::size_t Waiting() const;

private:
    void Execute(const std::stop_token& stop);
    bool WriteWhatTheSocketTakes() REQUIRES(mutex_); // false: the socket failed
    void WriteOrBreak() REQUIRES(mutex_);
    void Break() REQUIRES(mutex_);
    std::size_t WaitingLocked() const REQUIRES(mutex_) { return pending_.size() - written_; }

    const Limits limits_;
    mutable Mutex mutex_;
    std::condition_variable_any changed_;
    UniqueFd fd_ GUARDED_BY(mutex_); // a duplicate of the connection's socket, while attached
    // Duplicates detached from, closed by the thread when it is not polling them.
    std::vector<UniqueFd> retired_ GUARDED_BY(mutex_);
    std::string pending_ GUARDED_BY(mutex_); // bytes from written_ on still wait
    std::size_t written_ GUARDED_BY(mutex_) = 0;
    bool broken_ GUARDED_BY(mutex_) = false;
    bool held_ GUARDED_BY(mutex_) = false;
    std::chrono::steady_clock::time_point lastProgress_ GUARDED_BY(mutex_);
    std::jthread thread_; // last, so that it is stopped and joined first
};

} // namespace velisara
