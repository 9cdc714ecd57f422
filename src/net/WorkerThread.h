// A thread for slow work that must not hold up the main loop (a download, a scan of a host): jobs run one
// after the other, in the order given, and hand their results back to the main loop.
#pragma once

#include "net/MainLoop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velisara {

class WorkerThread {
public:
    // A job runs on the worker. It may look at stopping, raised when the worker is being stopped, to give up
    // early, and hands its result to the main loop through the given poster.
    using Post = std::function<void(MainLoop::Task)>;
    using Job = std::function<void(const std::atomic<bool>& stopping, const Post& toMainLoop)>;

    explicit WorkerThread(MainLoop& loop);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Main loop. Queues a job; the thread starts with the first one.
    void Submit(Job job);
    // Main loop. Raises stopping, drops the jobs not yet started, waits for the one under way, and makes
    // every result posted by it or still waiting in the loop do nothing. Safe to call more than once.
    void Stop();

private:
    void Execute();

    MainLoop& loop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<bool> stopping_{false};
    // Results run on the main loop only while this is alive; Stop lets it go.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::thread thread_;
};

} // namespace velisara
