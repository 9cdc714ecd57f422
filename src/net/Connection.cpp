/*
 * Connects to the chat server, passes received bytes to the hooks and starts reconnecting when the
 * connection fails or breaks. OpenConnection makes the first attempt itself; success goes through
 * ClientSocketConnected, a ConnectError to StartReconnecting. socket_ and outgoing_ change
 * together: the queue is attached after the socket is stored and detached before it is closed.
 * Stop ends everything in a fixed order, and the destructor relies on it.
 */
#include "net/Connection.h"

#include "core/AtScopeEnd.h"
#include "core/Cp1251.h"

#include <sys/socket.h>

namespace velisara {
namespace {

const std::string& AttemptText() {
    static const std::string text = cp1251("Соединение с iChat сервером по адресу:");
    return text;
}
const std::string& FailureText() {
    static const std::string text = cp1251("Не удалось соединиться с сервером. Пауза 5 секунд.");
    return text;
}
const std::string& ConnectedText() {
    static const std::string text = cp1251("Соединение с iChat сервером установлено: ");
    return text;
}
const std::string& BrokenText() {
    static const std::string text = cp1251("Соединение с iChat сервером прервано: ");
    return text;
}

} // namespace

ChatConnection::ChatConnection(MainLoop& loop, const std::atomic<bool>& quitting, ConnectionHooks hooks,
                               ConnectionTiming timing)
    : loop_(loop), Quitting(quitting), hooks_(std::move(hooks)), timing_(timing), handover_(loop),
      outgoing_({timing.SendTimeout, timing.MaxWaiting}) {}

ChatConnection::~ChatConnection() {
    Stop();
}

void ChatConnection::OpenConnection(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    // Made before the first attempt because ClientSocketConnected resumes it.
    ReaderThread = std::make_unique<TClientSocketRead>(*this);
    LogAttempt();
    try {
        ClientSocketConnected(ConnectTcp(host_, port_, timing_.ConnectTimeout));
    } catch (const ConnectError&) {
        LogFailure();
        StartReconnecting();
    }
}

void ChatConnection::SendRaw(const std::uint8_t* bytes, std::size_t count) {
    if (socket_.Valid()) {
        outgoing_.Send(bytes, count);
    }
}

// The order matters: SendRaw drops packets until socket_ is valid, and the queue needs the
// descriptor, so both are set before Announce may send. The reader is resumed last, after the
// announcement.
void ChatConnection::ClientSocketConnected(Socket socket) {
    socket_ = std::move(socket);
    outgoing_.Attach(socket_.Fd());
    hooks_.Announce();
    hooks_.Log(ConnectedText() + host_ + ":" + std::to_string(port_) + "...", false);
    ReaderThread->Resume(socket_.Fd());
}

void ChatConnection::DisconnectBroken() {
    // Detached first, so that the queue never holds a descriptor number that is already closed and
    // may be given to another file.
    outgoing_.Detach();
    socket_.Close();
    ClientSocketDisconnected();
}

void ChatConnection::ClientSocketDisconnected() {
    hooks_.Log(BrokenText() + host_ + ":" + std::to_string(port_) + "...", true);
    if (!Quitting) {
        StartReconnecting();
    }
}

std::size_t ChatConnection::DeliverReceived(const std::uint8_t* bytes, long count) {
    if (count > 0) {
        // The answers to what this read brought go out together when it has been handled (or has failed).
        outgoing_.Hold();
        const AtScopeEnd release([this] { outgoing_.Release(); });
        hooks_.Deliver(bytes, static_cast<std::size_t>(count));
    }
    // Asked after Deliver, so that the answer reflects the bytes just handled. A count of 0 or
    // less delivers nothing and only asks for the room.
    return hooks_.Capacity();
}

void ChatConnection::StartReconnecting() {
    // The previous reconnect thread, if any, has ended with its successful connect.
    ReconnectThread.reset();
    reconnectCancel_.Lower();
    ReconnectThread = std::make_unique<TReconnectScan>(*this, reconnectCancel_);
}

void ChatConnection::LogAttempt() {
    hooks_.Log(AttemptText() + host_ + ":" + std::to_string(port_) + "...", false);
}

void ChatConnection::LogFailure() {
    hooks_.Log(FailureText(), true);
}

void ChatConnection::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (socket_.Valid()) {
        outgoing_.Drain(timing_.GoodbyeTime);
    }
    // Comes before the threads are ended below: Stop occupies the main loop, which runs nothing
    // handed over to it meanwhile.
    handover_.Cancel();
    if (socket_.Valid()) {
        // Wakes the reader out of its blocking read; what was sent before still goes out first.
        ::shutdown(socket_.Fd(), SHUT_RDWR);
    }
    // Both threads go before the socket is closed, since the reader was given the bare descriptor
    // number.
    ReconnectThread.reset();
    ReaderThread.reset();
    outgoing_.Detach();
    socket_.Close();
}

} // namespace velisara
