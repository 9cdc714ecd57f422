#include "net/WorkerThread.h"

#include <thread>

namespace velisara {

WorkerThread::WorkerThread(MainLoop& loop) : shared_(std::make_shared<Shared>(loop)) {}

WorkerThread::~WorkerThread() {
    // A thread that has ended is joined; one still in a job is left to end on its own.
    Finish(std::chrono::milliseconds(0));
    if (thread_.joinable()) {
        thread_.detach();
    }
}

void WorkerThread::Submit(Job job) {
    if (shared_->stopping) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_one();
    if (!started_) {
        started_ = true;
        thread_ = std::thread([shared = shared_, alive = std::weak_ptr<int>(alive_)] {
            Execute(shared, alive);
            std::lock_guard lock(shared->mutex);
            shared->ended = true;
            shared->wake.notify_all();
        });
    }
}

void WorkerThread::Stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->stopped = true;
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
    alive_.reset();
}

bool WorkerThread::Finish(std::chrono::milliseconds most) {
    Stop();
    if (!thread_.joinable()) {
        return true;
    }
    {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->wake.wait_for(lock, most, [&] { return shared_->ended; })) {
            return false;
        }
    }
    thread_.join(); // past its last step: at once
    return true;
}

void WorkerThread::Execute(const std::shared_ptr<Shared>& shared, const std::weak_ptr<int>& alive) {
    const Post toMainLoop = [&shared, alive](MainLoop::Task task) {
        // Checked under the lock that Stop takes: once Stop has returned, nothing reaches the loop, which
        // may be gone by then.
        std::lock_guard lock(shared->mutex);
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
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping) {
                return;
            }
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        job(shared->stopping, toMainLoop);
    }
}

} // namespace velisara
