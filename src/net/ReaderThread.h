// The reader thread: blocks on the connection, hands every read to the main loop and waits for it.
#pragma once

#include "core/ThreadSafety.h"
#include "wire/ChatProtocol.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <stop_token>
#include <thread>

namespace velisara {

class ChatConnection;

class TClientSocketRead {
public:
    // Created suspended: it reads only after Resume.
    explicit TClientSocketRead(ChatConnection& connection);
    ~TClientSocketRead();
    TClientSocketRead(const TClientSocketRead&) = delete;
    TClientSocketRead& operator=(const TClientSocketRead&) = delete;

    // Main loop: start reading the connection fd.
    void Resume(int fd);
    // Main loop: end the thread and wait for it. The connection must have been shut down first so that a
    // blocking read returns.
    void Stop();

private:
    void Execute(const std::stop_token& stop);
    // Waits until resumed or stopped; the fd to read, or -1 when stopped.
    int Suspend(const std::stop_token& stop);

    ChatConnection& connection_;
    Mutex mutex_;
    std::condition_variable_any resumed_;
    int resumeFd_ GUARDED_BY(mutex_) = -1;

    std::array<std::uint8_t, ReceiveBufferSize> ReceiveBuffer{};
    long ReceivedCount = 0;
    std::jthread thread_; // last: it starts once everything else is there
};

} // namespace velisara
