// Signals taken on the main loop: blocked in every thread and read from a signalfd that the loop watches,
// so that a signal is handled like any other event, whatever another thread is doing (a terminal that
// takes no output holds up nobody but the thread that writes it).
#pragma once

#include "core/UniqueFd.h"
#include "net/MainLoop.h"

#include <csignal>
#include <functional>

namespace velisara {

class LoopSignals {
public:
    // SIGTERM, SIGINT and SIGHUP: the signals that end the bot or have it read its files again.
    static sigset_t QuitSignals();
    // Blocks the quit signals in the calling thread and in every thread it starts from then on; first
    // thing in main, before any thread starts, so that they reach the loop only.
    static void BlockQuitSignals();

    // Calls handler(signal) on the loop for every quit signal that arrives. Throws std::runtime_error
    // (UTF-8) when the signalfd cannot be made.
    LoopSignals(MainLoop& loop, std::function<void(int signal)> handler);
    ~LoopSignals();
    LoopSignals(const LoopSignals&) = delete;
    LoopSignals& operator=(const LoopSignals&) = delete;

private:
    void Take();

    MainLoop& loop_;
    std::function<void(int)> handler_;
    UniqueFd signals_;
};

} // namespace velisara
