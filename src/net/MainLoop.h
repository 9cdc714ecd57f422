// The main loop that all of the bot's logic runs on: it watches every descriptor the bot serves (the chat
// connection, the control socket and its clients, standard input, the signals), runs the timers, and runs
// what other threads hand it with Post. Both front ends (the window and the headless program) provide one.
#pragma once

#include "core/ThreadSafety.h"
#include "core/UniqueFd.h"
#include "net/WakeEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velisara {

class MainLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;
    // What a watched descriptor is ready for (a bit set).
    enum Ready : unsigned { Readable = 1, Writable = 2 };
    // Called with what the descriptor is ready for, of the events asked; an error or a hang-up shows as
    // ready, so that the read or write that follows tells which.
    using Watcher = std::function<void(unsigned ready)>;

    virtual ~MainLoop() = default;

    // From any thread: run task on the main loop soon, in the order of posting.
    virtual void Post(Task task) = 0;
    // On the main loop: call tick after interval, and again every interval when repeating. A one-shot
    // timer is gone once it has fired.
    virtual TimerId StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) = 0;
    virtual void StopTimer(TimerId timer) = 0;
    // On the main loop: call watcher whenever fd is ready for one of events (Readable, Writable or both;
    // none: not watched for now). Watching a watched descriptor again replaces its events and watcher. The
    // descriptor stays the caller's; it is unwatched before it is closed.
    virtual void Watch(int fd, unsigned events, Watcher watcher) = 0;
    // Only the events of a watched descriptor.
    virtual void ChangeWatch(int fd, unsigned events) = 0;
    virtual void Unwatch(int fd) = 0;
    // Ends the loop's run once the current task is done. From any thread.
    virtual void Quit() = 0;
};

// The headless main loop: one epoll set of the watched descriptors and an event counter that Post raises,
// with the timers as its time-out; served by the thread that calls Run or RunUntil. (epoll, not poll: poll
// refuses more descriptors than the process may open, which is just when the bot must go on serving.)
class HeadlessLoop : public MainLoop {
public:
    HeadlessLoop();
    ~HeadlessLoop() override;
    HeadlessLoop(const HeadlessLoop&) = delete;
    HeadlessLoop& operator=(const HeadlessLoop&) = delete;

    void Post(Task task) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) override;
    void StopTimer(TimerId timer) override;
    void Watch(int fd, unsigned events, Watcher watcher) override;
    void ChangeWatch(int fd, unsigned events) override;
    void Unwatch(int fd) override;
    void Quit() override;

    // Errors that escape a task, timer or watcher go here instead of ending the loop; without a hook they
    // end it.
    void SetErrorHook(std::function<void(const std::exception& error)> hook) { errorHook_ = std::move(hook); }
    // Serves until Quit.
    void Run();
    // Serves until done() holds or the timeout passes (what is ready is served once even with no time
    // left); tells whether done() held. For tests.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // The timers that are still to fire. For tests.
    std::size_t LiveTimers() const { return timers_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeat;
        std::shared_ptr<Task> tick; // held by a tick under way, which may stop its own timer
    };
    struct Watched {
        unsigned events;
        Watcher watcher;
        std::uint32_t generation; // tells an event of this watch from one of an earlier one of the fd
        bool registered = false;  // in the epoll set (not while no events are asked: a hang-up would
                                  // be reported again and again)
        bool alwaysReady = false; // a descriptor epoll does not take (a file, /dev/null): always ready
    };
    // Puts the watch's events into the epoll set.
    void Register(int fd, Watched& watched);
    // One turn: waits until something is ready (at most until), then serves the posted tasks, the ready
    // descriptors and the timers that are due.
    void Turn(Clock::time_point until);
    void RunTasks();
    void RunDueTimers();
    void Guarded(const std::function<void()>& work);

    WakeEvent wake_; // raised by Post and Quit
    Mutex mutex_;
    std::deque<Task> tasks_ GUARDED_BY(mutex_);
    bool woken_ GUARDED_BY(mutex_) = false; // wake_ is raised and not yet read back
    std::atomic<bool> quit_{false};
    // The rest is the loop thread's own.
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    UniqueFd epoll_;
    std::map<int, std::shared_ptr<Watched>> watched_;
    std::uint32_t generation_ = 0;
    std::size_t alwaysReady_ = 0; // watches of descriptors that epoll does not take
    // The watches served in a turn, kept for their room; each stays alive while its watcher runs.
    struct Served {
        std::shared_ptr<Watched> watched;
        unsigned ready;
    };
    std::vector<Served> served_;
    std::function<void(const std::exception&)> errorHook_;
};

} // namespace velisara
