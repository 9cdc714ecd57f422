#include "net/WorkerThread.h"

#include <thread>

namespace velisara {

WorkerThread::WorkerThread(MainLoop& loop) : shared_(std::make_shared<Shared>(loop)) {}

WorkerThread::~WorkerThread() {
    Stop();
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
        std::thread([shared = shared_, alive = std::weak_ptr<int>(alive_)] {
            Execute(shared, alive);
        }).detach();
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
