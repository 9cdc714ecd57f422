/*
 * Runs a thread that pauses, tries a TCP connection and hands the socket to the connection,
 * looping only after a ConnectError. Stop requests the thread's stop, whose callback raises the
 * cancel event, and that cuts short the pause or the connect before the join.
 */
#include "net/ReconnectThread.h"

#include "net/Connection.h"

namespace velisara {

TReconnectScan::TReconnectScan(ChatConnection& connection, WakeEvent& cancel)
    : connection_(connection), cancel_(cancel),
      thread_([this](const std::stop_token& stop) { Execute(stop); }) {}

TReconnectScan::~TReconnectScan() {
    Stop();
}

void TReconnectScan::Stop() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TReconnectScan::Execute(const std::stop_token& stop) {
    const std::stop_callback onStop(stop, [this] { cancel_.Raise(); });
    Handover& handover = connection_.handover_;
    do {
        if (cancel_.Wait(connection_.timing_.ReconnectPause)) {
            return;
        }
        if (!handover.Run([this] { connection_.LogAttempt(); })) {
            return;
        }
        try {
            Socket socket = ConnectTcp(connection_.Host(), connection_.Port(),
                                       connection_.timing_.ConnectTimeout, &cancel_);
            // If the hand-over is cancelled the socket is closed here, unused.
            handover.Run([&] { connection_.ClientSocketConnected(std::move(socket)); });
            return;
        } catch (const ConnectError&) {
            // A cancelled connect throws ConnectError too, so the event is checked first and a
            // stop is not logged as a failure.
            if (cancel_.Raised() || !handover.Run([this] { connection_.LogFailure(); })) {
                return;
            }
        }
    } while (!connection_.Quitting);
}

} // namespace velisara
