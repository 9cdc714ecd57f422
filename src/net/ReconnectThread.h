// The reconnect thread: while the connection is down, tries again every pause until it succeeds or the
// program ends. A new one runs for every period of reconnecting.
#pragma once

#include "net/TcpSocket.h"

#include <stop_token>
#include <thread>

namespace velisara {

class ChatConnection;

class TReconnectScan {
public:
    // Starts at once. cancel is the connection's, lowered: one event serves every period of reconnecting, so
    // that a new period needs no new descriptor (there may be none left to make one).
    TReconnectScan(ChatConnection& connection, WakeEvent& cancel);
    ~TReconnectScan();
    TReconnectScan(const TReconnectScan&) = delete;
    TReconnectScan& operator=(const TReconnectScan&) = delete;

    // Ends the pause or the attempt under way and waits for the thread.
    void Stop();

private:
    void Execute(const std::stop_token& stop);

    ChatConnection& connection_;
    WakeEvent& cancel_; // raised by the thread's stop, for the pause and the attempt
    std::jthread thread_;
};

} // namespace velisara
