// The reconnect thread: while the connection is down, tries again every pause until it succeeds or the
// program ends. A new one runs for every period of reconnecting.
#pragma once

#include "net/TcpSocket.h"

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
    void Execute();

    ChatConnection& connection_;
    WakeEvent& cancel_;
    std::thread thread_;
};

} // namespace velisara
