/*
 * Runs tasks, descriptor watchers and timers one after another on a single thread, which sleeps in
 * epoll_wait until the nearest timer is due or something is ready. A turn collects the ready
 * watches, then runs the posted tasks, the watchers and last the due timers, looking at quit_
 * between the calls. Post and Quit may come from other threads and end that sleep through wake_;
 * tasks_ and woken_ are shared under mutex_.
 */
#include "net/MainLoop.h"

#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <sys/epoll.h>
#include <unistd.h>
#include <utility>

namespace velisara {

HeadlessLoop::HeadlessLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_.Valid()) {
        throw std::runtime_error("главный цикл не запускается: " + SystemErrorText(errno));
    }
    epoll_event event{};
    event.events = EPOLLIN;
    // Marks the wake event among the watches' events. No watch can have this value, as its lower
    // half would be descriptor -1.
    event.data.u64 = std::numeric_limits<std::uint64_t>::max();
    if (::epoll_ctl(epoll_.Fd(), EPOLL_CTL_ADD, wake_.Fd(), &event) != 0) {
        throw std::runtime_error("главный цикл не запускается: " + SystemErrorText(errno));
    }
}

HeadlessLoop::~HeadlessLoop() = default;

void HeadlessLoop::Post(Task task) {
    bool raise = false;
    {
        const MutexLock lock(mutex_);
        tasks_.push_back(std::move(task));
        // A loop already woken for the tasks waiting takes this one with them.
        raise = !std::exchange(woken_, true);
    }
    if (raise) {
        wake_.Raise();
    }
}

MainLoop::TimerId HeadlessLoop::StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) {
    // Ids start at 1 and are not used again, so 0 can stand for no timer, and stopping one that
    // has fired does nothing.
    const TimerId id = nextTimer_++;
    timers_[id] = Timer{Clock::now() + interval, interval, repeat, std::make_shared<Task>(std::move(tick))};
    return id;
}

void HeadlessLoop::StopTimer(TimerId timer) {
    timers_.erase(timer);
}

void HeadlessLoop::Register(int fd, Watched& watched) {
    if (watched.alwaysReady) {
        return;
    }
    if (watched.events == 0) {
        if (watched.registered) {
            ::epoll_ctl(epoll_.Fd(), EPOLL_CTL_DEL, fd, nullptr);
            watched.registered = false;
        }
        return;
    }
    epoll_event event{};
    event.events = ((watched.events & Readable) != 0 ? EPOLLIN : 0u) |
                   ((watched.events & Writable) != 0 ? EPOLLOUT : 0u);
    // The generation goes in the upper half and the descriptor in the lower: generation 3 of
    // descriptor 5 gives 0x0000000300000005. Turn takes both apart again, so an event of an
    // earlier watch is not given to a new one on the same number.
    event.data.u64 = (static_cast<std::uint64_t>(watched.generation) << 32) | static_cast<std::uint32_t>(fd);
    int done = ::epoll_ctl(epoll_.Fd(), watched.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
    if (done != 0 && errno == ENOENT) {
        done = ::epoll_ctl(epoll_.Fd(), EPOLL_CTL_ADD, fd, &event); // closed and made anew meanwhile
    } else if (done != 0 && errno == EEXIST) {
        done = ::epoll_ctl(epoll_.Fd(), EPOLL_CTL_MOD, fd, &event);
    }
    if (done == 0) {
        watched.registered = true;
    } else if (errno == EPERM) {
        // A regular file or a device without waiting (standard input from a file, /dev/null): as poll
        // has it, always ready.
        watched.alwaysReady = true;
        ++alwaysReady_;
    } else {
        throw std::runtime_error("дескриптор " + std::to_string(fd) +
                                 " не наблюдается главным циклом: " + SystemErrorText(errno));
    }
}

void HeadlessLoop::Watch(int fd, unsigned events, Watcher watcher) {
    auto watched = std::make_shared<Watched>(Watched{events, std::move(watcher), ++generation_});
    const auto found = watched_.find(fd);
    if (found != watched_.end()) {
        // The descriptor's standing with epoll outlives the old watch: Register then changes the
        // entry instead of adding it, and alwaysReady_ does not count the descriptor twice.
        watched->registered = found->second->registered;
        watched->alwaysReady = found->second->alwaysReady;
        found->second->events = 0; // not served any more, in this turn either
        found->second = watched;
    } else {
        watched_.emplace(fd, watched);
    }
    Register(fd, *watched);
}

void HeadlessLoop::ChangeWatch(int fd, unsigned events) {
    const auto found = watched_.find(fd);
    if (found != watched_.end() && found->second->events != events) {
        found->second->events = events;
        Register(fd, *found->second);
    }
}

void HeadlessLoop::Unwatch(int fd) {
    const auto found = watched_.find(fd);
    if (found == watched_.end()) {
        return;
    }
    if (found->second->registered) {
        ::epoll_ctl(epoll_.Fd(), EPOLL_CTL_DEL, fd, nullptr);
    }
    if (found->second->alwaysReady) {
        --alwaysReady_;
    }
    found->second->events = 0; // an event of it still to be served in this turn is not
    watched_.erase(found);
}

void HeadlessLoop::Quit() {
    // The flag is set before the wake-up, so that a loop woken by it finds the flag and does not
    // go back to sleep.
    quit_ = true;
    wake_.Raise();
}

void HeadlessLoop::Guarded(const std::function<void()>& work) {
    if (!errorHook_) {
        work();
        return;
    }
    // Only what derives from std::exception goes to the hook; anything else thrown still leaves
    // the loop.
    try {
        work();
    } catch (const std::exception& error) {
        errorHook_(error);
    }
}

void HeadlessLoop::RunTasks() {
    std::deque<Task> tasks;
    {
        const MutexLock lock(mutex_);
        // Only the tasks waiting now are run: one posted by a task waits for the next turn, so a
        // task that posts itself again does not keep the descriptors and timers from being served.
        // The flag and the event are cleared under one lock; otherwise a Post in between could
        // have its wake-up wiped out while woken_ stayed true, and later posts would not wake the
        // loop.
        tasks.swap(tasks_);
        woken_ = false;
        wake_.Lower();
    }
    while (!tasks.empty() && !quit_) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        Guarded(task);
    }
    if (!tasks.empty()) {
        // Quitting: what was posted and did not run yet waits for a later run, in its order.
        const MutexLock lock(mutex_);
        // They go ahead of what was posted meanwhile: with A, B and C taken, A quitting and D
        // posted during A, the queue becomes B, C, D. The event was lowered above, so it is raised
        // again for the next run to find them.
        tasks_.insert(tasks_.begin(), std::make_move_iterator(tasks.begin()),
                      std::make_move_iterator(tasks.end()));
        woken_ = true;
        wake_.Raise();
    }
}

void HeadlessLoop::RunDueTimers() {
    const Clock::time_point now = Clock::now();
    // Those due now, earliest first; a tick may start or stop timers.
    std::vector<std::pair<Clock::time_point, TimerId>> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= now) {
            due.emplace_back(timer.due, id);
        }
    }
    // Timers due at the same moment fire in the order they were started, by their ids.
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        if (quit_) {
            return;
        }
        const auto found = timers_.find(id);
        if (found == timers_.end()) {
            continue; // stopped by an earlier tick
        }
        const std::shared_ptr<Task> tick = found->second.tick;
        if (found->second.repeat) {
            // Counted from now, not from the missed time: a 100 ms timer held up for 350 ms ticks
            // once, then again 100 ms later, without making up the ticks between.
            found->second.due = now + found->second.interval;
        } else {
            // Erased before its tick runs, so the tick may start a new timer or stop this one
            // without harm.
            timers_.erase(found);
        }
        Guarded(*tick);
    }
}

void HeadlessLoop::Turn(Clock::time_point until) {
    Clock::time_point wakeAt = until;
    for (const auto& [id, timer] : timers_) {
        wakeAt = std::min(wakeAt, timer.due);
    }
    const Clock::time_point now = Clock::now();
    // Rounded up, since 0.4 ms cut to 0 would have the loop spin until the timer is due. The cap
    // of an hour keeps the count within an int; waking early only costs an empty turn.
    const int timeout =
        wakeAt <= now || alwaysReady_ > 0
            ? 0
            : static_cast<int>(std::min<long long>(
                  std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count(), 3600 * 1000));
    constexpr int Most = 64;
    epoll_event events[Most];
    const int ready = ::epoll_wait(epoll_.Fd(), events, Most, timeout);
    if (ready < 0 && errno != EINTR) {
        throw std::runtime_error("epoll_wait: " + SystemErrorText(errno));
    }
    // Every watch to serve is taken first, each with what it is ready for: a watcher may watch or unwatch
    // others, and an unwatched one is not served any more.
    served_.clear();
    bool posted = false;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.u64 == std::numeric_limits<std::uint64_t>::max()) {
            posted = true;
            continue;
        }
        const int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
        const auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
        const auto found = watched_.find(fd);
        if (found == watched_.end() || found->second->generation != generation) {
            continue; // of a watch that is gone
        }
        unsigned readyFor = 0;
        const bool trouble = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
        if ((events[i].events & EPOLLIN) != 0 || trouble) {
            readyFor |= Readable;
        }
        if ((events[i].events & EPOLLOUT) != 0 || trouble) {
            readyFor |= Writable;
        }
        served_.push_back({found->second, readyFor});
    }
    if (alwaysReady_ > 0) {
        for (const auto& [fd, watched] : watched_) {
            if (watched->alwaysReady) {
                served_.push_back({watched, Readable | Writable});
            }
        }
    }
    if (posted) {
        RunTasks();
    }
    for (std::size_t i = 0; i < served_.size() && !quit_; ++i) {
        const std::shared_ptr<Watched>& watched = served_[i].watched;
        // The events are looked at again just before the call, as a task or an earlier watcher may
        // have changed them: ready for both (3) but now asked for Readable (1) gives 1, and an
        // unwatched one gives 0 and is skipped.
        const unsigned readyFor = served_[i].ready & watched->events;
        if (readyFor != 0) {
            Guarded([&] { watched->watcher(readyFor); });
        }
    }
    served_.clear(); // an unwatched watcher goes now, not at the next turn
    if (!quit_) {
        RunDueTimers();
    }
}

void HeadlessLoop::Run() {
    while (!quit_) {
        Turn(Clock::now() + std::chrono::hours(1));
    }
    quit_ = false; // a later Run serves again
}

bool HeadlessLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (quit_) {
            return false;
        }
        // Wakes at least every few milliseconds to look at done() again.
        Turn(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
        if (Clock::now() >= until) {
            return done();
        }
    }
}

} // namespace velisara
