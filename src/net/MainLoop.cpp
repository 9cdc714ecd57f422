#include "net/MainLoop.h"

#include <algorithm>
#include <utility>

namespace velisara {

Handover::Handover(MainLoop& loop) : loop_(loop), state_(std::make_shared<State>()) {}

bool Handover::Run(std::function<void()> work) {
    // Both under the state's mutex once the work has run.
    struct Call {
        bool done = false;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    const std::shared_ptr<State> state = state_;
    if (state->cancelled) {
        return false;
    }
    loop_.Post([state, call, work = std::move(work)] {
        // Cancel runs on the main loop too, so a hand-over is either cancelled before its work starts
        // or runs it to the end.
        if (state->cancelled) {
            return;
        }
        try {
            work();
        } catch (...) {
            call->error = std::current_exception();
        }
        const MutexLock lock(state->mutex);
        call->done = true;
        state->changed.notify_all();
    });
    // Waits without spinning first: a spin saves a wake-up now and then, but costs its CPU for every message.
    std::exception_ptr error;
    {
        MutexLock lock(state->mutex);
        state->changed.wait(lock, [&] { return call->done || state->cancelled; });
        if (!call->done) {
            return false;
        }
        // The waiting thread takes the error over alone: the loop's copy of the task, released there
        // later, then holds no reference to it.
        error = std::exchange(call->error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return true;
}

void Handover::Cancel() {
    const MutexLock lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
}

void HeadlessLoop::Post(Task task) {
    const MutexLock lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
}

MainLoop::TimerId HeadlessLoop::StartTimer(std::chrono::milliseconds interval, bool repeat, Task tick) {
    const MutexLock lock(mutex_);
    const TimerId id = nextTimer_++;
    timers_[id] = Timer{Clock::now() + interval, interval, repeat, std::move(tick)};
    wake_.notify_one();
    return id;
}

void HeadlessLoop::StopTimer(TimerId timer) {
    const MutexLock lock(mutex_);
    timers_.erase(timer);
}

void HeadlessLoop::Quit() {
    const MutexLock lock(mutex_);
    quit_ = true;
    wake_.notify_all();
}

bool HeadlessLoop::ServeOne(Clock::time_point until) {
    Task task;
    {
        MutexLock lock(mutex_);
        for (;;) {
            if (quit_) {
                return false;
            }
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
                break;
            }
            const auto next =
                std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
            const Clock::time_point now = Clock::now();
            if (next != timers_.end() && next->second.due <= now) {
                task = next->second.tick;
                if (next->second.repeat) {
                    next->second.due = now + next->second.interval;
                } else {
                    timers_.erase(next);
                }
                break;
            }
            if (now >= until) {
                return false;
            }
            const Clock::time_point wakeAt =
                next != timers_.end() ? std::min(until, next->second.due) : until;
            wake_.wait_until(lock, wakeAt);
        }
    }
    if (!errorHook_) {
        task();
    } else {
        try {
            task();
        } catch (const std::exception& error) {
            errorHook_(error);
        }
    }
    return true;
}

void HeadlessLoop::Run() {
    for (;;) {
        if (!ServeOne(Clock::now() + std::chrono::hours(1))) {
            const MutexLock lock(mutex_);
            if (quit_) {
                quit_ = false; // a later Run serves again
                return;
            }
        }
    }
}

bool HeadlessLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= until) {
            return done();
        }
        // Wake at least every few milliseconds to look at done() again.
        ServeOne(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
    }
    return true;
}

} // namespace velisara
