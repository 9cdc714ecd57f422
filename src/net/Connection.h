// The one TCP connection to the chat server, a state machine on the main loop: connecting at start-up,
// announcing the bot each time the connection is made, reading whatever the server sends as it arrives,
// writing as the socket takes bytes, and reconnecting every few seconds while the connection is down. No
// call here waits for the server, but the first attempt at start-up, before the loop turns.
#pragma once

#include "net/MainLoop.h"
#include "net/TcpSocket.h"
#include "wire/ChatProtocol.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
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

// What the connection tells the chat session (session/ChatSession), on the main loop.
class ConnectionEvents {
public:
    // A connection event for the log (CP1251); trouble: the connection broke or could not be made.
    virtual void LogConnection(const std::string& text, bool trouble) = 0;
    // The connection has just been made: forget any unfinished packet and announce the bot.
    virtual void ConnectionMade() = 0;
    // The bytes of one read; may throw a framing error, which drops the connection.
    virtual void Deliver(std::span<const std::uint8_t> bytes) = 0;
    // How many bytes the next read may bring.
    virtual std::size_t NextReadRoom() const = 0;

protected:
    ~ConnectionEvents() = default;
};

class ChatConnection {
public:
    ChatConnection(MainLoop& loop, const std::atomic<bool>& quitting, ConnectionEvents& events,
                   ConnectionTiming timing = {});
    ~ChatConnection();
    ChatConnection(const ChatConnection&) = delete;
    ChatConnection& operator=(const ChatConnection&) = delete;

    // Start-up's last step, before the loop turns: connects within ConnectTimeout (and announces the bot),
    // or logs the failure and goes on reconnecting on the loop. Start-up's lines thus come in their order.
    void OpenConnection(const std::string& host, int port);
    // Sends one packet when connected, never waiting for the server: what the socket does not take at once
    // is written as it takes more. Otherwise the packet is lost without notice. A server that takes nothing
    // for SendTimeout, or leaves more than MaxWaiting bytes waiting, breaks the connection, which is then
    // reported and made again.
    void SendRaw(std::span<const std::uint8_t> packet);
    // The bytes sent but not yet taken by the socket.
    std::size_t Waiting() const { return pending_.size() - written_; }
    bool Connected() const { return state_ == State::Connected; }
    // Gives what waits to be sent up to GoodbyeTime to go out, then closes the connection; nothing more is
    // tried. After the loop has stopped; safe to call more than once.
    void Stop();

    // While Deliver runs: whether more of the server's bytes may be waiting to be read (this read filled
    // all the room it had), so that work shared by many messages can wait for them.
    bool MoreWaiting() const { return moreWaiting_; }
    // While a read is handled, sends only gather their bytes, up to this many, and go out together once it
    // has been: the answers to one read from the server go out in one write instead of one each.
    static constexpr std::size_t HoldLimit = 64 * 1024;

    // How many reads have brought bytes, since the start: whether the chat was quiet for a while.
    std::uint64_t Reads() const { return reads_; }

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }

private:
    enum class State { Down, Connecting, Connected, Pausing, Stopped };

    // Logs the attempt and starts a connect; its answer comes to Answered, or the time-out to Failed.
    void Attempt();
    void Answered();
    void Failed();
    // The connection has just been made: the bot is announced before anything is read.
    void Made();
    // The connection broke: it is closed, reported, and made again after the pause unless quitting.
    void Disconnect();
    void Pause();
    void Readable();
    // Writes what the socket takes of what waits, without waiting: whether it took any, or failed.
    enum class Sent { Nothing, Some, Failed };
    Sent SendWhatTheSocketTakes();
    // The same, then watches for room if bytes are left (and breaks the connection when the socket failed).
    void Flush();
    // The connection is to be taken for broken: at once, or when the event under way (a read being handled,
    // the announcement) is over.
    void Break();
    void Watch();
    void StallCheck();
    void Forget(MainLoop::TimerId& timer);
    void LogAttempt();
    std::string Address() const;

    MainLoop& loop_;
    const std::atomic<bool>& quitting_;
    ConnectionEvents& events_;
    ConnectionTiming timing_;
    std::string host_;
    int port_ = 0;
    State state_ = State::Down;
    Socket socket_;
    MainLoop::TimerId connectTimer_ = 0; // the attempt's time-out
    MainLoop::TimerId pauseTimer_ = 0;   // the pause before the next attempt
    MainLoop::TimerId stallTimer_ = 0;   // bytes wait: when to look whether the socket took any
    std::array<std::uint8_t, ReceiveBufferSize> received_{};
    std::size_t capacity_ = ReceiveBufferSize;
    bool moreWaiting_ = false;
    bool inEvent_ = false;     // a read is handled, or the bot announced: a break waits for its end
    bool broken_ = false;      // to be taken for broken at the end of that event; sends are dropped
    bool held_ = false;        // sends gather their bytes
    bool roomAsked_ = false;   // the socket took all it could: bytes wait for it to be writable
    bool readStopped_ = false; // quitting: nothing more is read
    std::string pending_;      // bytes from written_ on still wait
    std::size_t written_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    std::uint64_t reads_ = 0;
};

} // namespace velisara
