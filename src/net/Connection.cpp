/*
 * Keeps one TCP connection to a chat server alive on an event loop, connecting again after a pause
 * whenever an attempt fails or the connection goes down. Made starts a connection's life and
 * Disconnect ends it; between them Readable passes received bytes to events_, and SendRaw queues
 * packets in pending_, which Flush empties as far as the socket allows. Timers bound the connect,
 * the pause and a stalled send. No lock is taken, so calls must not overlap with the loop's
 * callbacks. The loop must outlive the object, whose destructor still uses it through Stop.
 */
#include "net/Connection.h"

#include "core/AtScopeEnd.h"
#include "core/Cp1251.h"

#include <cerrno>
#include <poll.h>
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

// Reads after one another when the socket is readable, at most: the other descriptors have their turn too.
constexpr int ReadsPerTurn = 16;

using Clock = std::chrono::steady_clock;

// Rounds up, so 0 means the deadline has passed: with 0.3 ms left it gives 1 ms, and a poll for
// that long still waits instead of spinning.
std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

} // namespace

ChatConnection::ChatConnection(MainLoop& loop, const std::atomic<bool>& quitting, ConnectionEvents& events,
                               ConnectionTiming timing)
    : loop_(loop), quitting_(quitting), events_(events), timing_(timing) {}

ChatConnection::~ChatConnection() {
    Stop();
}

std::string ChatConnection::Address() const {
    return host_ + ":" + std::to_string(port_) + "...";
}

void ChatConnection::LogAttempt() {
    events_.LogConnection(AttemptText() + Address(), false);
}

// The first attempt waits for the connect here, up to ConnectTimeout, before it returns; later
// ones go through Attempt and leave the waiting to the loop. A failure is logged, not thrown, and
// leads to the same pause.
void ChatConnection::OpenConnection(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    LogAttempt();
    try {
        StartedConnect started = StartConnectTcp(host_, port_);
        if (!started.Connected) {
            AwaitConnect(started.Connection, timing_.ConnectTimeout);
        }
        socket_ = std::move(started.Connection);
        Made();
        return;
    } catch (const ConnectError&) {
    }
    events_.LogConnection(FailureText(), true);
    Pause();
}

void ChatConnection::Attempt() {
    LogAttempt();
    StartedConnect started;
    try {
        started = StartConnectTcp(host_, port_);
    } catch (const ConnectError&) {
        Failed();
        return;
    }
    socket_ = std::move(started.Connection);
    if (started.Connected) {
        Made();
        return;
    }
    state_ = State::Connecting;
    // A socket that is connecting turns writable when the connect has ended, well or badly;
    // ConnectResult then tells which.
    loop_.Watch(socket_.Fd(), MainLoop::Writable, [this](unsigned) { Answered(); });
    connectTimer_ = loop_.StartTimer(timing_.ConnectTimeout, false, [this] {
        // The timer has fired, so its id is cleared first and Forget does not stop it again.
        connectTimer_ = 0;
        Failed();
    });
}

void ChatConnection::Answered() {
    Forget(connectTimer_);
    // This watch goes before Made sets its own, with another callback, on the same descriptor.
    loop_.Unwatch(socket_.Fd());
    if (ConnectResult(socket_.Fd())) {
        Failed();
    } else {
        Made();
    }
}

void ChatConnection::Failed() {
    Forget(connectTimer_);
    if (socket_.Valid()) {
        loop_.Unwatch(socket_.Fd());
        socket_.Close();
    }
    state_ = State::Down;
    events_.LogConnection(FailureText(), true);
    if (!quitting_) {
        Pause();
    }
}

void ChatConnection::Pause() {
    state_ = State::Pausing;
    pauseTimer_ = loop_.StartTimer(timing_.ReconnectPause, false, [this] {
        pauseTimer_ = 0;
        // Quitting may have begun during the pause; then no new attempt is made.
        if (quitting_) {
            state_ = State::Down;
            return;
        }
        Attempt();
    });
}

// Everything left from the last connection is reset before ConnectionMade, which may already send.
// If such a send breaks the connection, Break only sets broken_, and the disconnect follows once
// the events have returned.
void ChatConnection::Made() {
    state_ = State::Connected;
    pending_.clear();
    written_ = 0;
    broken_ = false;
    held_ = false;
    roomAsked_ = false;
    readStopped_ = false;
    moreWaiting_ = false;
    capacity_ = received_.size();
    {
        inEvent_ = true;
        const AtScopeEnd over([this] { inEvent_ = false; });
        events_.ConnectionMade();
        events_.LogConnection(ConnectedText() + Address(), false);
    }
    if (broken_) {
        Disconnect();
        return;
    }
    loop_.Watch(socket_.Fd(), MainLoop::Readable | (roomAsked_ ? MainLoop::Writable : 0u),
                [this](unsigned ready) {
                    if ((ready & MainLoop::Writable) != 0) {
                        // Cleared before Flush, which asks for room again only if bytes remain.
                        roomAsked_ = false;
                        Flush();
                    }
                    // Flush may have disconnected just now, so the state is checked again before
                    // reading.
                    if ((ready & MainLoop::Readable) != 0 && state_ == State::Connected) {
                        Readable();
                    }
                });
}

void ChatConnection::Watch() {
    if (state_ == State::Connected) {
        loop_.ChangeWatch(socket_.Fd(),
                          (readStopped_ ? 0u : MainLoop::Readable) | (roomAsked_ ? MainLoop::Writable : 0u));
    }
}

// Each turn of the loop receives, delivers, and then sends the answers gathered during the
// delivery together. Reading stops when the socket is drained, the connection ends, the program is
// quitting or ReadsPerTurn is reached.
void ChatConnection::Readable() {
    for (int reads = 0; reads < ReadsPerTurn; ++reads) {
        const ssize_t got = ::recv(socket_.Fd(), received_.data(), capacity_, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // A read of 0 is the server closing the connection; a failed read is taken the same way.
        if (got <= 0) {
            Disconnect();
            return;
        }
        // A read takes everything the socket holds, up to the room it is given: only one that filled the
        // room may have left bytes behind.
        moreWaiting_ = static_cast<std::size_t>(got) == capacity_;
        ++reads_;
        bool framingFailed = false;
        {
            inEvent_ = true;
            held_ = true;
            const AtScopeEnd over([this] { inEvent_ = held_ = false; });
            try {
                events_.Deliver({received_.data(), static_cast<std::size_t>(got)});
            } catch (...) {
                framingFailed = true; // drops the connection once the answers so far are out
            }
        }
        // inEvent_ is off again here, so a send that fails disconnects at once; the state check
        // below catches that and keeps Disconnect from running twice.
        if (!broken_ && !roomAsked_ && Waiting() > 0) {
            Flush();
        }
        if (framingFailed || broken_ || state_ != State::Connected) {
            if (state_ == State::Connected) {
                Disconnect();
            }
            return;
        }
        // What was just read is still answered, but no more is read; the watch stays for writing
        // if bytes wait for room.
        if (quitting_) {
            readStopped_ = true;
            Watch();
            return;
        }
        // The room must lie between 1 and received_.size(): recv writes up to that many bytes
        // there, and its result of 0 for no room would pass for a closed connection.
        capacity_ = events_.NextReadRoom();
        if (!moreWaiting_) {
            return;
        }
    }
}

// Queues the packet whole or not at all: without a connection it is dropped, and one that would
// take the waiting bytes past MaxWaiting breaks the connection. All bytes go through pending_,
// which keeps them in order.
void ChatConnection::SendRaw(std::span<const std::uint8_t> packet) {
    const std::size_t count = packet.size();
    if (state_ != State::Connected || broken_ || count == 0) {
        return;
    }
    if (Waiting() + count > timing_.MaxWaiting) {
        Break();
        return;
    }
    // Written bytes are erased only once they make up about half of the text, so that little is
    // moved for what is freed: with 1000 bytes and 600 written, 400 move to the front.
    if (Waiting() == 0) {
        pending_.clear();
        written_ = 0;
    } else if (written_ > 0 && written_ >= pending_.size() / 2) {
        pending_.erase(0, written_); // what was written goes before the text grows further
        written_ = 0;
    }
    pending_.append(reinterpret_cast<const char*>(packet.data()), count);
    if ((held_ && Waiting() < HoldLimit) || roomAsked_) {
        return; // the end of the read, or the socket's room, writes them
    }
    Flush();
}

// Sends until nothing waits or the socket is full. Some means that at least one byte went out,
// which Flush counts as progress; Failed is given even if bytes went out before the error.
ChatConnection::Sent ChatConnection::SendWhatTheSocketTakes() {
    Sent sent = Sent::Nothing;
    while (Waiting() > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would by default end the program.
        const ssize_t put =
            ::send(socket_.Fd(), pending_.data() + written_, Waiting(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? sent : Sent::Failed;
        }
        written_ += static_cast<std::size_t>(put);
        sent = Sent::Some;
    }
    return sent;
}

void ChatConnection::Flush() {
    const Sent sent = SendWhatTheSocketTakes();
    if (sent == Sent::Failed) {
        Break();
        return;
    }
    if (Waiting() == 0) {
        pending_.clear();
        written_ = 0;
        Forget(stallTimer_);
        Watch();
        return;
    }
    // Bytes wait for room: the socket says when it has some, and a server that takes none for SendTimeout
    // has its connection broken.
    if (sent == Sent::Some || stallTimer_ == 0) {
        lastProgress_ = Clock::now();
    }
    roomAsked_ = true;
    Watch();
    if (stallTimer_ == 0) {
        stallTimer_ = loop_.StartTimer(timing_.SendTimeout, false, [this] { StallCheck(); });
    }
}

// With a SendTimeout of 10 s and progress 4 s after the timer started, the check at 10 s finds 6 s
// without progress and sets a timer for the other 4 s.
void ChatConnection::StallCheck() {
    stallTimer_ = 0;
    if (state_ != State::Connected || Waiting() == 0) {
        return;
    }
    const auto still = Clock::now() - lastProgress_;
    if (still >= timing_.SendTimeout) {
        Break();
        return;
    }
    stallTimer_ = loop_.StartTimer(std::chrono::ceil<std::chrono::milliseconds>(timing_.SendTimeout - still),
                                   false, [this] { StallCheck(); });
}

// Inside a call to events_ the connection is only marked broken, as its caller still works with
// it; Made or Readable disconnects after the call. Until then SendRaw drops packets.
void ChatConnection::Break() {
    pending_.clear();
    written_ = 0;
    Forget(stallTimer_);
    if (inEvent_) {
        broken_ = true;
        return;
    }
    Disconnect();
}

void ChatConnection::Disconnect() {
    Forget(stallTimer_);
    if (socket_.Valid()) {
        // Unwatched before closing, because the system may give the same number to the next
        // descriptor opened.
        loop_.Unwatch(socket_.Fd());
        socket_.Close();
    }
    pending_.clear();
    written_ = 0;
    broken_ = false;
    roomAsked_ = false;
    state_ = State::Down;
    events_.LogConnection(BrokenText() + Address(), true);
    if (!quitting_) {
        Pause();
    }
}

// An id of 0 stands for no timer, so calling this again does nothing.
void ChatConnection::Forget(MainLoop::TimerId& timer) {
    if (timer != 0) {
        loop_.StopTimer(timer);
        timer = 0;
    }
}

// Final and silent: it logs nothing and starts no pause. The timers go first, since their
// callbacks hold this object's address. A second call, such as the destructor's, returns at once.
void ChatConnection::Stop() {
    if (state_ == State::Stopped) {
        return;
    }
    Forget(connectTimer_);
    Forget(pauseTimer_);
    Forget(stallTimer_);
    if (state_ == State::Connected && !broken_ && Waiting() > 0) {
        // The goodbye: what waits gets a moment to go out, however the server reads.
        const auto deadline = Clock::now() + timing_.GoodbyeTime;
        // The deadline covers the whole goodbye, not each wait, so a server that takes a few bytes
        // at a time cannot prolong it. The result of poll is not needed: the next send shows
        // whether there is room.
        while (SendWhatTheSocketTakes() != Sent::Failed && Waiting() > 0) {
            const auto left = Left(deadline);
            if (left.count() == 0) {
                break;
            }
            pollfd entry{socket_.Fd(), POLLOUT, 0};
            ::poll(&entry, 1, static_cast<int>(left.count()));
        }
    }
    if (socket_.Valid()) {
        loop_.Unwatch(socket_.Fd());
        socket_.Close();
    }
    pending_.clear();
    written_ = 0;
    state_ = State::Stopped;
}

} // namespace velisara
