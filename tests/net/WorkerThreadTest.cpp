#include "net/WorkerThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

// Jobs run in turn; once the worker is finished its thread has ended and what its jobs held is freed, and
// a job stuck past the wait is left to end on its own.
TEST(WorkerThread, JobsRunInTurnAndFinishingWaitsForTheThreadToEnd) {
    HeadlessLoop loop;
    {
        WorkerThread worker(loop);
        EXPECT_TRUE(worker.Finish(0ms)) << "never started";
    }
    // Jobs in turn: the third waits for a stop, the fourth is dropped by it.
    std::vector<int> ran;
    std::mutex ranMutex;
    std::atomic<bool> waiting{false};
    // Held by the third job: freed with it.
    auto token = std::make_shared<int>(3);
    const std::weak_ptr<int> held = token;
    WorkerThread worker(loop);
    for (int i = 1; i <= 4; ++i) {
        worker.Submit(
            [&, i, token = i == 3 ? token : nullptr](const std::stop_token& stop, const WorkerThread::Post&) {
                {
                    std::lock_guard lock(ranMutex);
                    ran.push_back(i);
                }
                while (i == 3 && !stop.stop_requested()) {
                    waiting = true;
                    std::this_thread::sleep_for(1ms);
                }
            });
    }
    while (!waiting) {
        std::this_thread::sleep_for(1ms);
    }
    token.reset();
    EXPECT_FALSE(held.expired());
    EXPECT_TRUE(worker.Finish(5s));
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // A job that does not look at its stop holds the thread past a short wait.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    WorkerThread stuck(loop);
    token = std::make_shared<int>(5);
    const std::weak_ptr<int> stuckHeld = token;
    stuck.Submit([&, token](const std::stop_token&, const WorkerThread::Post&) {
        started = true;
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    while (!started) {
        std::this_thread::sleep_for(1ms);
    }
    token.reset();
    EXPECT_FALSE(stuck.Finish(50ms));
    EXPECT_FALSE(stuckHeld.expired());
    release = true;
    EXPECT_TRUE(stuck.Finish(5s));
    EXPECT_TRUE(stuckHeld.expired());
}

// What a library leaves in a thread that it frees only when the thread ends, slowly.
struct ThreadEndMark {
    std::atomic<bool>* ended = nullptr;
    ~ThreadEndMark() {
        std::this_thread::sleep_for(50ms);
        if (ended) {
            *ended = true;
        }
    }
};

// A worker that goes leaves no thread behind once its job is done, its per-thread state freed: a thread
// left running while the program ends races the libraries' own clean-up at the exit.
TEST(WorkerThread, AWorkerThatGoesHasEndedItsThread) {
    HeadlessLoop loop;
    std::atomic<bool> done{false};
    std::atomic<bool> ended{false};
    {
        WorkerThread worker(loop);
        worker.Submit([&](const std::stop_token&, const WorkerThread::Post&) {
            thread_local ThreadEndMark mark;
            mark.ended = &ended;
            done = true;
        });
        while (!done) {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_TRUE(ended) << "the worker's thread was left running";
}

} // namespace
} // namespace velisara
