/*
 * Checks the loop that runs posted tasks and timers in one thread, and the hand-over by which
 * another thread has work done there and waits for it. The test's own thread plays the loop
 * thread: nothing posted is served until it calls RunUntil or Run. Threads that wait for the loop
 * therefore have to be started before that call and joined without blocking it.
 */
#include "net/MainLoop.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

TEST(Handover, RunsWorkOnTheLoopThreadAndRaisesItsErrorsInTheWaitingThread) {
    HeadlessLoop loop;
    Handover handover(loop);
    const auto loopThread = std::this_thread::get_id();
    std::thread::id ranOn;
    bool ran = false;
    bool raised = false;
    std::thread worker([&] {
        ran = handover.Run([&] { ranOn = std::this_thread::get_id(); });
        try {
            handover.Run([] { throw std::runtime_error("from the loop"); });
        } catch (const std::runtime_error& error) {
            raised = std::string(error.what()) == "from the loop";
        }
    });
    std::atomic<bool> finished = false;
    // Joining here in the test's thread would deadlock: the worker waits for the loop, and the
    // loop runs only in RunUntil below. A third thread does the waiting and sets the flag that
    // ends the loop.
    std::thread joiner([&] {
        worker.join();
        finished = true;
    });
    EXPECT_TRUE(loop.RunUntil([&] { return finished.load(); }, 5s));
    joiner.join();
    // Both joins are over, so the worker's writes to these plain variables are complete and
    // visible.
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, loopThread);
    EXPECT_TRUE(raised);
}

TEST(Handover, CancelWakesAWaitingThreadAndLaterHandOversReturnAtOnce) {
    HeadlessLoop loop; // never run: the hand-over cannot be served
    Handover handover(loop);
    // -1 means that Run has not returned yet; 0 and 1 are its two answers.
    std::atomic<int> result = -1;
    bool workRan = false;
    std::thread worker([&] { result = handover.Run([&] { workRan = true; }) ? 1 : 0; });
    std::this_thread::sleep_for(20ms); // let the worker start waiting; the test holds without it too
    handover.Cancel();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(handover.Run([&] { workRan = true; }));
    // A task posted before the cancel does not run its work afterwards.
    loop.RunUntil([] { return false; }, 20ms);
    EXPECT_FALSE(workRan);
}

TEST(HeadlessLoop, ServesTasksInOrderAndTimers) {
    HeadlessLoop loop;
    std::vector<int> order;
    loop.Post([&] { order.push_back(1); });
    loop.Post([&] { order.push_back(2); });
    int ticks = 0;
    int once = 0;
    const auto repeating = loop.StartTimer(1ms, true, [&] { ++ticks; });
    loop.StartTimer(1ms, false, [&] { ++once; });
    EXPECT_TRUE(loop.RunUntil([&] { return ticks >= 3; }, 5s));
    loop.StopTimer(repeating);
    const int stoppedAt = ticks;
    // The condition is never true, so the loop just runs for 10 ms, long enough for a 1 ms timer
    // to show that it still ticks.
    loop.RunUntil([] { return false; }, 10ms);
    EXPECT_EQ(ticks, stoppedAt);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(HeadlessLoop, QuitEndsRunAndErrorsGoToTheHook) {
    HeadlessLoop loop;
    std::string caught;
    loop.SetErrorHook([&](const std::exception& error) { caught = error.what(); });
    loop.Post([] { throw std::runtime_error("event failed"); });
    // Posted after the failing task, so Run returns only if the loop goes on past the error.
    loop.Post([&] { loop.Quit(); });
    loop.Run();
    EXPECT_EQ(caught, "event failed");
}

} // namespace
} // namespace velisara
