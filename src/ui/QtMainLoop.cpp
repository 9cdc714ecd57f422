#include "ui/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velisara {

QtMainLoop::QtMainLoop() = default;

QtMainLoop::~QtMainLoop() {
    for (auto& [fd, watched] : watched_) {
        Retire(watched.read);
        Retire(watched.write);
    }
}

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
    QObject::connect(timer.get(), &QTimer::timeout, &context_, [this, id, repeat, tick = std::move(tick)] {
        if (!repeat) {
            // Fired: it goes now (deleted once this event is over, which keeps this lambda alive until then),
            // so that one-shots started all day long leave nothing behind.
            StopTimer(id);
        }
        Guarded(tick);
    });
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

void QtMainLoop::Retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (notifier) {
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
}

void QtMainLoop::Enable(int fd, Watched& watched) {
    const auto make = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type,
                          unsigned ready) {
        if ((watched.events & ready) == 0) {
            if (notifier) {
                notifier->setEnabled(false);
            }
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(fd, type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &context_,
                             [this, fd, ready, watcher = std::weak_ptr<Watcher>(watched.watcher)] {
                                 const auto found = watched_.find(fd);
                                 const std::shared_ptr<Watcher> call = watcher.lock();
                                 if (found == watched_.end() || !call || found->second.watcher != call ||
                                     (found->second.events & ready) == 0) {
                                     return;
                                 }
                                 Guarded([&] { (*call)(ready); });
                             });
        }
        notifier->setEnabled(true);
    };
    make(watched.read, QSocketNotifier::Read, Readable);
    make(watched.write, QSocketNotifier::Write, Writable);
}

void QtMainLoop::Watch(int fd, unsigned events, Watcher watcher) {
    Unwatch(fd);
    Watched& watched = watched_[fd];
    watched.events = events;
    watched.watcher = std::make_shared<Watcher>(std::move(watcher));
    Enable(fd, watched);
}

void QtMainLoop::ChangeWatch(int fd, unsigned events) {
    const auto found = watched_.find(fd);
    if (found != watched_.end() && found->second.events != events) {
        found->second.events = events;
        Enable(fd, found->second);
    }
}

void QtMainLoop::Unwatch(int fd) {
    const auto found = watched_.find(fd);
    if (found != watched_.end()) {
        Retire(found->second.read);
        Retire(found->second.write);
        watched_.erase(found);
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
