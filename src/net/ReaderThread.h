// The reader thread: blocks on the connection, hands every read to the main loop and waits for it.
#pragma once

#include "wire/ChatProtocol.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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
    void Execute();
    // Waits until resumed or stopped; the fd to read, or -1 when stopped.
    int Suspend();

    ChatConnection& connection_;
    std::mutex mutex_;
    std::condition_variable resumed_;
    int resumeFd_ = -1;
    bool stopping_ = false;

    std::array<std::uint8_t, ReceiveBufferSize> ReceiveBuffer{};
    long ReceivedCount = 0;
    std::thread thread_;
};

} // namespace velisara
