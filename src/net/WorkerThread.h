// A thread for slow work that must not hold up the main loop (a download, a scan of a host): jobs run one
// after the other, in the order given, and hand their results back to the main loop.
#pragma once

#include "core/ThreadSafety.h"
#include "net/MainLoop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace velisara {

class WorkerThread {
public:
    // A job runs on the worker. It may look at stop, requested when the worker is being stopped, to give up
    // early, and hands its result to the main loop through the given poster. A job may outlive the worker
    // (see Stop): it holds what it uses by value.
    using Post = std::function<void(MainLoop::Task)>;
    using Job = std::function<void(const std::stop_token& stop, const Post& toMainLoop)>;

    // name: the thread's, as a debugger and top -H show it (at most 15 bytes). endWait: how long the end
    // waits for a job under way before it leaves it to end on its own.
    explicit WorkerThread(MainLoop& loop, const char* name = "worker",
                          std::chrono::milliseconds endWait = EndWait);
    // Stops, and waits up to its end wait for the thread to end before it leaves it to end on its own.
    ~WorkerThread();
    static constexpr std::chrono::milliseconds EndWait{2000};
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Main loop. Queues a job; the thread starts with the first one.
    void Submit(Job job);
    // Main loop. Raises stopping, drops the jobs not yet started, and makes every result posted by the job
    // under way, or still waiting in the loop, do nothing. It does not wait for that job: one stuck in a
    // library ends on its own thread, or with the process. Safe to call more than once.
    void Stop();
    // Main loop. Stops, and waits at most most for the thread to end; true when it has ended (or never
    // started), with everything it held freed. For whoever must know that no work of it runs on, such as a
    // harness that checks the memory after each input.
    bool Finish(std::chrono::milliseconds most);
    // Whether a job was ever given to it (its thread then runs until the process ends or it is stopped).
    bool Used() const { return started_; }

private:
    // What the thread shares with the worker; the thread holds it for as long as it runs.
    struct Shared {
        explicit Shared(MainLoop& mainLoop) : loop(mainLoop) {}
        MainLoop& loop;
        Mutex mutex;
        std::condition_variable_any wake;
        std::deque<Job> jobs GUARDED_BY(mutex);
        bool stopped GUARDED_BY(mutex) = false; // nothing more goes to the loop
        bool ended GUARDED_BY(mutex) = false;   // the thread is past its last job
    };
    static void Execute(const std::stop_token& stop, const std::shared_ptr<Shared>& shared,
                        const std::weak_ptr<int>& alive);

    const char* name_;
    std::chrono::milliseconds endWait_;
    std::shared_ptr<Shared> shared_;
    // Results run on the main loop only while this is alive; Stop lets it go.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool started_ = false;
    // The thread's stop, kept apart from it: a thread left to end on its own is stopped all the same.
    std::stop_source stop_;
    std::jthread thread_; // joined once it has ended, or left to end on its own
};

} // namespace velisara
