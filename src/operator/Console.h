// The operator's console of the headless program: lines typed on standard input, the signals that end the
// program and SIGHUP are handed to the main loop as commands. At a terminal the lines are edited there
// (see LineEditor), and what the program prints appears above the line being typed.
#pragma once

#include "core/ThreadSafety.h"
#include "core/UniqueFd.h"
#include "net/MainLoop.h"
#include "net/TcpSocket.h"
#include "operator/LineEditor.h"

#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace velisara {

class OperatorConsole {
public:
    // line: one UTF-8 line without its line end; quit: SIGTERM or SIGINT arrived (its number); reload:
    // SIGHUP arrived (ignored without one). All run on the loop. complete gives the words Tab offers at a
    // terminal.
    OperatorConsole(MainLoop& loop, int inputFd, std::function<void(const std::string& line)> line,
                    std::function<void(int signal)> quit, std::function<void()> reload = {},
                    LineEditor::Completion complete = {});
    ~OperatorConsole();
    OperatorConsole(const OperatorConsole&) = delete;
    OperatorConsole& operator=(const OperatorConsole&) = delete;

    // SIGTERM, SIGINT and SIGHUP must be blocked in every thread before any thread starts, so that they
    // reach the console only; call this first thing in main.
    static void BlockQuitSignals();
    // Those three signals.
    static sigset_t QuitSignals();

    // From any thread: text (UTF-8, a line or several) for standard output, or standard error; at an
    // editing terminal it is printed above the line being typed.
    void Show(const std::string& text, bool error = false);

    void Stop();
    // Whether lines are edited at a terminal here; what is printed then goes above the line being typed.
    bool Editing() const { return editor_ != nullptr; }
    // What may wait for a terminal that does not take it (stopped with Ctrl-S) before lines are dropped.
    static constexpr std::size_t ShownBytes = 1024 * 1024;

private:
    void Execute(const std::stop_token& stop);
    // Prints what Show queued; on the console's thread.
    void PrintShown();

    MainLoop& loop_;
    int inputFd_;
    std::function<void(const std::string&)> line_;
    std::function<void(int signal)> quit_;
    std::function<void()> reload_;
    std::unique_ptr<LineEditor> editor_;
    Mutex mutex_;
    std::deque<std::pair<std::string, bool>> shown_ GUARDED_BY(mutex_);
    std::size_t shownBytes_ GUARDED_BY(mutex_) = 0;
    std::size_t droppedLines_ GUARDED_BY(mutex_) = 0;
    UniqueFd shownEvent_;
    // The quit and reload signals, made before the thread starts: made by the thread, a start that ran out
    // of descriptors would leave the program deaf to SIGTERM.
    UniqueFd signals_;
    WakeEvent stopped_; // raised by the thread's stop, for the waits on descriptors
    std::jthread thread_;
};

} // namespace velisara
