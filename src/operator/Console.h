// The operator's console of the headless program: lines typed on standard input become operator lines on
// the main loop. Input that is not a terminal is read on the loop itself. At a terminal the lines are
// edited there (see LineEditor), and what the program prints appears above the line being typed; the editor
// has a thread of its own, as it writes the terminal with blocking writes that a terminal stopped with
// Ctrl-S holds up (the loop must not wait for them, and the terminal's descriptor, shared with the shell,
// is not made non-blocking).
#pragma once

#include "core/InputLines.h"
#include "core/ThreadSafety.h"
#include "core/UniqueFd.h"
#include "net/MainLoop.h"
#include "net/WakeEvent.h"
#include "operator/LineEditor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace velisara {

class OperatorConsole {
public:
    // line: one UTF-8 line without its line end, run on the loop. complete gives the words Tab offers at a
    // terminal; it runs on the editor's thread.
    OperatorConsole(MainLoop& loop, int inputFd, std::function<void(const std::string& line)> line,
                    LineEditor::Completion complete = {});
    // After Stop; a console whose editor did not end keeps its thread's state (see Stop).
    ~OperatorConsole();
    OperatorConsole(const OperatorConsole&) = delete;
    OperatorConsole& operator=(const OperatorConsole&) = delete;

    // From any thread: text (UTF-8, a line or several) for standard output, or standard error; at an
    // editing terminal it is printed above the line being typed, else at once.
    void Show(const std::string& text, bool error = false);

    // Ends the console: what waits to be shown gets at most the given time. False when the editor's thread
    // did not end meanwhile (a terminal that takes no output): the console is then left as it is, and the
    // program must end without destroying it (EndNowIfStuck).
    bool Stop(std::chrono::milliseconds most = std::chrono::milliseconds(1000));
    // Whether lines are edited at a terminal here; what is printed then goes above the line being typed.
    bool Editing() const { return editor_ != nullptr; }
    // What may wait for a terminal that does not take it (stopped with Ctrl-S) before lines are dropped.
    static constexpr std::size_t ShownBytes = 1024 * 1024;

private:
    void Execute(const std::stop_token& stop);
    // Prints what Show queued; on the editor's thread.
    void PrintShown();
    // Input that is not edited, read on the loop.
    void ReadInput();

    MainLoop& loop_;
    int inputFd_;
    std::function<void(const std::string&)> line_;
    std::unique_ptr<LineEditor> editor_;
    // The lines of input that is not edited, each within the control socket's bound for a line.
    BoundedLines pending_{64 * 1024};
    Mutex mutex_;
    std::condition_variable_any ended_;
    bool threadEnded_ GUARDED_BY(mutex_) = false;
    std::deque<std::pair<std::string, bool>> shown_ GUARDED_BY(mutex_);
    std::size_t shownBytes_ GUARDED_BY(mutex_) = 0;
    std::size_t droppedLines_ GUARDED_BY(mutex_) = 0;
    WakeEvent shownEvent_; // raised by Show: something waits to be printed
    WakeEvent stopped_;    // raised by Stop, for the editor's wait on descriptors
    bool stoppedOnce_ = false;
    std::jthread thread_;
};

} // namespace velisara
