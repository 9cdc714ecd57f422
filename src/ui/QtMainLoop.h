// The main loop on Qt's event loop: posted tasks and timers run as Qt events on the GUI thread.
#pragma once

#include "net/MainLoop.h"

#include <QObject>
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
    void Quit() override;

    // Every error that escapes a task, a timer or an event handler wrapped by Guarded goes here, and the
    // program goes on.
    void SetErrorHook(std::function<void(const std::exception& error)> hook) { errorHook_ = std::move(hook); }
    // Runs work, handing an escaping error to the error hook.
    void Guarded(const std::function<void()>& work);

private:
    // Receives the posted tasks; lives on the GUI thread.
    QObject context_;
    std::map<TimerId, std::unique_ptr<QTimer>> timers_;
    TimerId nextTimer_ = 1;
    std::function<void(const std::exception&)> errorHook_;
};

} // namespace velisara
