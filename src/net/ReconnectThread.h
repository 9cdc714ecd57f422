// The reconnect thread: while the connection is down, tries again every pause until it succeeds or the
// program ends. A new one runs for every period of reconnecting.
#pragma once

#include "net/TcpSocket.h"

#include <thread>

namespace velisara {

class ChatConnection;

class TReconnectScan {
public:
    // Starts at once.
    explicit TReconnectScan(ChatConnection& connection);
    ~TReconnectScan();
    TReconnectScan(const TReconnectScan&) = delete;
    TReconnectScan& operator=(const TReconnectScan&) = delete;

    // Ends the pause or the attempt under way and waits for the thread.
    void Stop();

private:
    void Execute();

    ChatConnection& connection_;
    WakeEvent cancel_;
    std::thread thread_;
};

} // namespace velisara
