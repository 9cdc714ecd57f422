#include "net/WorkerThread.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

std::size_t ThreadsOfThisProcess() {
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

// Jobs run in turn; once the worker is finished its thread is gone, and a
// job stuck past the wait is left to end on its own.
TEST(WorkerThread, JobsRunInTurnAndFinishingWaitsForTheThreadToEnd) {
    HeadlessLoop loop;
    const std::size_t before = ThreadsOfThisProcess();
    {
        WorkerThread worker(loop);
        EXPECT_TRUE(worker.Finish(0ms)) << "never started";
    }
    // Jobs in turn: the third waits for a stop, the fourth is dropped by it.
    std::vector<int> ran;
    std::mutex ranMutex;
    std::atomic<bool> waiting{false};
    WorkerThread worker(loop);
    for (int i = 1; i <= 4; ++i) {
        worker.Submit([&, i](const std::atomic<bool>& stopping, const WorkerThread::Post&) {
            {
                std::lock_guard lock(ranMutex);
                ran.push_back(i);
            }
            while (i == 3 && !stopping) {
                waiting = true;
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
    while (!waiting) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(worker.Finish(5s));
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // A job that does not look at stopping holds the thread past a short wait.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    WorkerThread stuck(loop);
    stuck.Submit([&](const std::atomic<bool>&, const WorkerThread::Post&) {
        started = true;
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    while (!started) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(stuck.Finish(50ms));
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
    release = true;
    EXPECT_TRUE(stuck.Finish(5s));
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

} // namespace
} // namespace velisara
