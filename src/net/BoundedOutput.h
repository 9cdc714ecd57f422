// Standard output (or error) written by a thread of its own, so that a reader that does not read (a stalled
// pipe, a terminal stopped with Ctrl-S) never holds up the program: texts wait within a bound, and past it
// they are dropped and counted; the count is said once the reader takes text again. A descriptor that
// fails (a closed pipe) is given up, with one line on standard error.
#pragma once

#include "core/ThreadSafety.h"

#include <condition_variable>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace velisara {

class BoundedOutput {
public:
    static constexpr std::size_t DefaultBound = 1024 * 1024;

    // name: what the descriptor is, for the line that says it was given up («стандартный вывод»).
    BoundedOutput(int fd, std::string name, std::size_t bound = DefaultBound);
    // Writes what waits, for at most a moment (a reader that takes nothing does not hold up the end).
    ~BoundedOutput();
    BoundedOutput(const BoundedOutput&) = delete;
    BoundedOutput& operator=(const BoundedOutput&) = delete;

    // From any thread: one line or several (UTF-8), each line end added.
    void WriteLines(std::string_view text);

    // How the descriptor is written: at most Chunk bytes a write, each after poll said it has room when
    // AskFirst.
    struct Writes {
        std::size_t Chunk;
        bool AskFirst;
    };

private:
    void Execute(std::stop_token stop);
    // Writes text without blocking for long; false when the descriptor failed.
    bool WriteOut(std::string_view text, std::stop_token& stop);

    const int fd_;
    const std::string name_;
    const std::size_t bound_;
    const Writes writes_;
    Mutex mutex_;
    std::condition_variable_any changed_;
    std::string waiting_ GUARDED_BY(mutex_);
    std::size_t dropped_ GUARDED_BY(mutex_) = 0; // lines
    bool failed_ GUARDED_BY(mutex_) = false;
    bool writing_ GUARDED_BY(mutex_) = false; // the thread gathers or writes: it needs no waking
    std::jthread thread_ GUARDED_BY(mutex_);  // started by the first line
};

} // namespace velisara
