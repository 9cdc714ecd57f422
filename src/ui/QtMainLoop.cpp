#include "ui/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velisara {

QtMainLoop::QtMainLoop() = default;

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::Post(Task task) {
    // Queued to the GUI thread from any thread; the lambda runs there.
    QMetaObject::invokeMethod(
        &context_, [this, task = std::move(task)] { Guarded(task); }, Qt::QueuedConnection);
}

MainLoop::TimerId QtMainLoop::StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) {
    const TimerId id = nextTimer_++;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(interval.count()));
    timer->setSingleShot(!repeat);
    QObject::connect(timer.get(), &QTimer::timeout, &context_,
                     [this, tick = std::move(tick)] { Guarded(tick); });
    timer->start();
    timers_[id] = std::move(timer);
    return id;
}

void QtMainLoop::StopTimer(TimerId timer) {
    const auto found = timers_.find(timer);
    if (found != timers_.end()) {
        // A timer may stop itself from its own tick: it is deleted once that event is over.
        found->second->stop();
        found->second.release()->deleteLater();
        timers_.erase(found);
    }
}

void QtMainLoop::Quit() {
    // Not quit(): that asks every window to close first, and the main window refuses to close.
    QCoreApplication::exit(0);
}

void QtMainLoop::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        if (errorHook_) {
            errorHook_(error);
        }
    }
}

} // namespace velisara
