// The operator's console of the headless program: lines typed on standard input, the signals that end the
// program and SIGHUP are handed to the main loop as commands.
#pragma once

#include "net/MainLoop.h"
#include "net/TcpSocket.h"

#include <functional>
#include <string>
#include <thread>

namespace velisara {

class OperatorConsole {
public:
    // line: one UTF-8 line without its line end; quit: SIGTERM or SIGINT arrived; reload: SIGHUP arrived
    // (ignored without one). All run on the loop.
    OperatorConsole(MainLoop& loop, int inputFd, std::function<void(const std::string& line)> line,
                    std::function<void()> quit, std::function<void()> reload = {});
    ~OperatorConsole();
    OperatorConsole(const OperatorConsole&) = delete;
    OperatorConsole& operator=(const OperatorConsole&) = delete;

    // SIGTERM, SIGINT and SIGHUP must be blocked in every thread before any thread starts, so that they
    // reach the console only; call this first thing in main.
    static void BlockQuitSignals();

    void Stop();

private:
    void Execute();

    MainLoop& loop_;
    int inputFd_;
    std::function<void(const std::string&)> line_;
    std::function<void()> quit_;
    std::function<void()> reload_;
    WakeEvent stop_;
    std::thread thread_;
};

} // namespace velisara
