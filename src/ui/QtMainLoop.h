// The main loop on Qt's event loop: posted tasks and timers run as Qt events on the GUI thread, and watched
// descriptors through socket notifiers.
#pragma once

#include "net/MainLoop.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace velisara {

class QtMainLoop : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void Post(Task task) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) override;
    void StopTimer(TimerId timer) override;
    void Watch(int fd, unsigned events, Watcher watcher) override;
    void ChangeWatch(int fd, unsigned events) override;
    void Unwatch(int fd) override;
    void Quit() override;

    // Every error that escapes a task, a timer, a watcher or an event handler wrapped by Guarded goes here,
    // and the program goes on.
    void SetErrorHook(std::function<void(const std::exception& error)> hook) { errorHook_ = std::move(hook); }
    // Runs work, handing an escaping error to the error hook.
    void Guarded(const std::function<void()>& work);
    // The timers still to fire (a one-shot timer is freed when it fires). For tests.
    std::size_t LiveTimers() const { return timers_.size(); }

private:
    struct Watched {
        unsigned events = 0;
        std::shared_ptr<Watcher> watcher; // held by a call under way, which may unwatch its descriptor
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    // Makes the notifiers the events need, enabled as they say.
    void Enable(int fd, Watched& watched);
    // Deleted once the event that may be delivering its signal is over.
    static void Retire(std::unique_ptr<QSocketNotifier>& notifier);

    // Receives the posted tasks; lives on the GUI thread.
    QObject context_;
    std::map<TimerId, std::unique_ptr<QTimer>> timers_;
    TimerId nextTimer_ = 1;
    std::map<int, Watched> watched_;
    std::function<void(const std::exception&)> errorHook_;
};

} // namespace velisara
