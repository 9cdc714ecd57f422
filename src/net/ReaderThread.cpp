#include "net/ReaderThread.h"

#include "net/Connection.h"

namespace velisara {

TClientSocketRead::TClientSocketRead(ChatConnection& connection)
    : connection_(connection), thread_([this](const std::stop_token& stop) { Execute(stop); }) {}

TClientSocketRead::~TClientSocketRead() {
    Stop();
}

void TClientSocketRead::Resume(int fd) {
    const MutexLock lock(mutex_);
    resumeFd_ = fd;
    resumed_.notify_all();
}

void TClientSocketRead::Stop() {
    // The stop wakes the wait for a resume; a read under way returns once the connection is shut down.
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

int TClientSocketRead::Suspend(const std::stop_token& stop) {
    MutexLock lock(mutex_);
    resumed_.wait(lock, stop, [this]() REQUIRES(mutex_) { return resumeFd_ >= 0; });
    if (stop.stop_requested()) {
        return -1;
    }
    const int fd = resumeFd_;
    resumeFd_ = -1;
    return fd;
}

void TClientSocketRead::Execute(const std::stop_token& stop) {
    for (;;) {
        const int fd = Suspend(stop);
        if (fd < 0) {
            return;
        }
        std::size_t capacity = ReceiveBuffer.size();
        for (;;) {
            ReceivedCount = ReceiveSome(fd, ReceiveBuffer.data(), capacity);
            // A read of 0 is the server closing the connection; a failed read (-1) is taken the same way
            // instead of being read again at once, over and over.
            if (ReceivedCount <= 0) {
                break;
            }
            // A read takes everything the socket holds, up to the room it is given: only one that filled
            // the room may have left bytes behind (a call to ask the socket would cost one for each read).
            const bool more = static_cast<std::size_t>(ReceivedCount) == capacity;
            bool delivered = false;
            try {
                delivered = connection_.handover_.Run([&] {
                    connection_.moreWaiting_ = more;
                    capacity = connection_.DeliverReceived(ReceiveBuffer.data(), ReceivedCount);
                });
            } catch (...) {
                break; // a framing error: drop the connection
            }
            if (!delivered || connection_.Quitting) {
                return;
            }
        }
        if (!connection_.handover_.Run([&] { connection_.DisconnectBroken(); })) {
            return;
        }
    }
}

} // namespace velisara
