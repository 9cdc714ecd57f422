#include "net/WorkerThread.h"

namespace velisara {

WorkerThread::WorkerThread(MainLoop& loop) : loop_(loop) {}

WorkerThread::~WorkerThread() {
    Stop();
}

void WorkerThread::Submit(Job job) {
    if (stopping_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Execute(); });
    }
}

void WorkerThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    alive_.reset();
}

void WorkerThread::Execute() {
    const std::weak_ptr<int> alive = alive_;
    const Post toMainLoop = [this, alive](MainLoop::Task task) {
        loop_.Post([alive, task = std::move(task)] {
            if (alive.lock()) {
                task();
            }
        });
    };
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(stopping_, toMainLoop);
    }
}

} // namespace velisara
