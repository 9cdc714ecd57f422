// The main loop that all of the bot's logic runs on, and the hand-over that other threads use to have work
// done there. Both front ends (the window and the headless console) provide a MainLoop.
#pragma once

#include "core/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velisara {

class MainLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~MainLoop() = default;

    // From any thread: run task on the main loop soon, in the order of posting.
    virtual void Post(Task task) = 0;
    // On the main loop: call tick after interval, and again every interval when repeating.
    virtual TimerId StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) = 0;
    virtual void StopTimer(TimerId timer) = 0;
    // Ends the loop's run once the current task is done.
    virtual void Quit() = 0;
};

// Lets one worker thread run work on the main loop and wait for it. An error raised by the work is raised
// again in the waiting thread. Cancel, called on the main loop when the program stops, wakes every waiting
// thread and makes later hand-overs return at once, so no thread stays blocked on a loop that has stopped.
class Handover {
public:
    explicit Handover(MainLoop& loop);

    // Returns false when the hand-over was cancelled and the work did not run.
    bool Run(std::function<void()> work);
    void Cancel();
    bool Cancelled() const { return state_->cancelled.load(); }

private:
    struct State {
        Mutex mutex; // taken by the loop to say that a call is done, and by Cancel
        std::condition_variable_any changed;
        std::atomic<bool> cancelled{false};
    };
    MainLoop& loop_;
    std::shared_ptr<State> state_;
};

// The headless main loop: a task queue and timers served by the thread that calls Run or RunUntil.
class HeadlessLoop : public MainLoop {
public:
    void Post(Task task) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) override;
    void StopTimer(TimerId timer) override;
    void Quit() override;

    // Errors that escape a task or timer go here instead of ending the loop; without a hook they end it.
    void SetErrorHook(std::function<void(const std::exception& error)> hook) { errorHook_ = std::move(hook); }
    // Serves tasks and timers until Quit.
    void Run();
    // Serves tasks and timers until done() holds or the timeout passes; tells whether done() held. For tests.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeat;
        Task tick;
    };
    // Serves at most one task or timer, waiting no later than until; false when nothing was served.
    bool ServeOne(Clock::time_point until);

    Mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Task> tasks_ GUARDED_BY(mutex_);
    std::map<TimerId, Timer> timers_ GUARDED_BY(mutex_);
    TimerId nextTimer_ GUARDED_BY(mutex_) = 1;
    bool quit_ GUARDED_BY(mutex_) = false;
    std::function<void(const std::exception&)> errorHook_;
};

} // namespace velisara
