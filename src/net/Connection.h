// The one TCP connection to the chat server: connecting at start-up, announcing the bot each time it is
// made, the reader thread, and reconnecting every few seconds while it is down.
#pragma once

#include "net/MainLoop.h"
#include "net/OutgoingQueue.h"
#include "net/ReaderThread.h"
#include "net/ReconnectThread.h"
#include "net/TcpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velisara {

struct ConnectionTiming {
    std::chrono::milliseconds ConnectTimeout{3000};
    std::chrono::milliseconds ReconnectPause{5000};
    // A server that takes no bytes for this long is taken for a broken connection.
    std::chrono::milliseconds SendTimeout{10000};
    // So is one that leaves more than this many bytes waiting.
    std::size_t MaxWaiting = 4 * 1024 * 1024;
    // How long Stop waits for the bytes still waiting (the goodbye) to be taken.
    std::chrono::milliseconds GoodbyeTime{1000};
};

// What the connection needs of the rest of the bot; every hook runs on the main loop.
struct ConnectionHooks {
    // Log a connection event (in silver); trouble: the connection broke or could not be made.
    std::function<void(const std::string& text, bool trouble)> Log;
    // The connection has just been made: forget any unfinished packet and announce the bot.
    std::function<void()> Announce;
    // Hand the bytes of one read to the protocol; may throw a framing error, which drops the connection.
    std::function<void(const std::uint8_t* bytes, std::size_t count)> Deliver;
    // How many bytes the next read may bring.
    std::function<std::size_t()> Capacity;
};

class ChatConnection {
public:
    ChatConnection(MainLoop& loop, const std::atomic<bool>& quitting, ConnectionHooks hooks,
                   ConnectionTiming timing = {});
    ~ChatConnection();
    ChatConnection(const ChatConnection&) = delete;
    ChatConnection& operator=(const ChatConnection&) = delete;

    // Main loop. Connects (and announces the bot) or starts reconnecting.
    void OpenConnection(const std::string& host, int port);
    // Main loop. Sends one packet when connected, never waiting for the server: what the socket does not
    // take at once is written as it takes more. Otherwise the packet is lost without notice. A server that
    // takes nothing for SendTimeout, or leaves more than MaxWaiting bytes waiting, breaks the connection,
    // which the reader then reports and re-makes.
    void SendRaw(const std::uint8_t* bytes, std::size_t count);
    // The bytes sent but not yet taken by the socket.
    std::size_t Waiting() const { return outgoing_.Waiting(); }
    bool Connected() const { return socket_.Valid(); }
    // Main loop. Gives what waits to be sent up to GoodbyeTime to go out, ends the reader and reconnect
    // threads, waits for them and closes the connection. Safe to call more than once.
    void Stop();

    // Main loop, while Deliver runs: whether more of the server's bytes may be waiting to be read (this read
    // filled all the room it had), so that work shared by many messages can wait for them.
    bool MoreWaiting() const { return moreWaiting_; }

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }

private:
    friend class TClientSocketRead;
    friend class TReconnectScan;

    // These run on the main loop.
    void ClientSocketConnected(Socket socket);
    void ClientSocketDisconnected();
    void DisconnectBroken();
    std::size_t DeliverReceived(const std::uint8_t* bytes, long count);
    void StartReconnecting();
    void LogAttempt();
    void LogFailure();

    MainLoop& loop_;
    const std::atomic<bool>& Quitting;
    bool moreWaiting_ = false; // set on the main loop with each read handed over: it filled its room
    ConnectionHooks hooks_;
    ConnectionTiming timing_;
    Handover handover_;
    std::string host_;
    int port_ = 0;
    Socket socket_;
    OutgoingQueue outgoing_;
    std::unique_ptr<TClientSocketRead> ReaderThread;
    WakeEvent reconnectCancel_; // the reconnect threads', one after the other
    std::unique_ptr<TReconnectScan> ReconnectThread;
    bool stopped_ = false;
};

} // namespace velisara
