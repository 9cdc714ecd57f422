#include "net/WorkerThread.h"

#include <pthread.h>
#include <thread>

namespace velisara {

WorkerThread::WorkerThread(MainLoop& loop, const char* name, std::chrono::milliseconds endWait)
    : name_(name), endWait_(endWait), shared_(std::make_shared<Shared>(loop)) {}

WorkerThread::~WorkerThread() {
    // The thread is stopped and joined: an idle one ends at once, a download within a second (it looks at
    // its stop at least that often). A thread that must not be left running while the program ends, as the
    // libraries it used free their per-thread state at the exit. One still in a job after EndWait (a scan
    // stuck in a library that cannot be interrupted) is left to end on its own, on purpose: waiting for it
    // would hold up the program's end for as long as the library takes. It holds what it uses by value and
    // posts nothing more once stopped.
    Finish(endWait_);
    if (thread_.joinable()) {
        thread_.detach();
    }
}

void WorkerThread::Submit(Job job) {
    if (stop_.stop_requested()) {
        return;
    }
    {
        const MutexLock lock(shared_->mutex);
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_one();
    if (!started_) {
        started_ = true;
        thread_ = std::jthread(
            [shared = shared_, alive = std::weak_ptr<int>(alive_), stop = stop_.get_token(), name = name_] {
                pthread_setname_np(pthread_self(), name);
                Execute(stop, shared, alive);
                const MutexLock lock(shared->mutex);
                shared->ended = true;
                shared->wake.notify_all();
            });
    }
}

void WorkerThread::Stop() {
    {
        const MutexLock lock(shared_->mutex);
        shared_->stopped = true;
        shared_->jobs.clear();
    }
    stop_.request_stop(); // wakes the thread's wait
    alive_.reset();
}

bool WorkerThread::Finish(std::chrono::milliseconds most) {
    Stop();
    if (!thread_.joinable()) {
        return true;
    }
    {
        Shared& shared = *shared_;
        MutexLock lock(shared.mutex);
        if (!shared.wake.wait_for(lock, most, [&shared]() REQUIRES(shared.mutex) { return shared.ended; })) {
            return false;
        }
    }
    thread_.join(); // past its last step: at once
    return true;
}

void WorkerThread::Execute(const std::stop_token& stop, const std::shared_ptr<Shared>& shared,
                           const std::weak_ptr<int>& alive) {
    const Post toMainLoop = [&shared, alive](MainLoop::Task task) {
        // Checked under the lock that Stop takes: once Stop has returned, nothing reaches the loop, which
        // may be gone by then.
        const MutexLock lock(shared->mutex);
        if (shared->stopped) {
            return;
        }
        shared->loop.Post([alive, task = std::move(task)] {
            if (alive.lock()) {
                task();
            }
        });
    };
    for (;;) {
        Job job;
        {
            Shared& state = *shared;
            MutexLock lock(state.mutex);
            state.wake.wait(lock, stop, [&state]() REQUIRES(state.mutex) { return !state.jobs.empty(); });
            if (stop.stop_requested()) {
                return;
            }
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
        }
        job(stop, toMainLoop);
    }
}

} // namespace velisara
