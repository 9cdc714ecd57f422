/*
 * Exercises HeadlessLoop with real pipes, threads and timers: watched descriptors, posted tasks,
 * the quit and the error hook. Callbacks run while the test itself is inside Run or RunUntil, and
 * they report through captured locals that the test reads afterwards. RunUntil with a condition
 * that never holds serves to let the loop run for a fixed time, to show that something does not
 * happen.
 */
#include "net/MainLoop.h"

#include <atomic>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

// A pipe whose ends close with the test.
struct Pipe {
    Pipe() {
        int fds[2];
        // Non-blocking, so that a read from an empty pipe fails at once instead of stalling the
        // loop that called the watcher.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
    }
    UniqueFd read;
    UniqueFd write;
};

TEST(HeadlessLoop, WatchedDescriptorsAreServedWhenReadyAndNoMoreOnceUnwatched) {
    HeadlessLoop loop;
    Pipe pipe;
    std::string got;
    int writable = 0;
    loop.Watch(pipe.read.Fd(), MainLoop::Readable, [&](unsigned ready) {
        EXPECT_EQ(ready, MainLoop::Readable);
        char chunk[16];
        const ssize_t n = ::read(pipe.read.Fd(), chunk, sizeof chunk);
        // A failed read gives -1, which as a size would be enormous; clamped to 0 it appends
        // nothing.
        got.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (got == "two") {
            loop.Unwatch(pipe.read.Fd()); // from its own watcher
        }
    });
    loop.Watch(pipe.write.Fd(), MainLoop::Writable, [&](unsigned ready) {
        EXPECT_EQ(ready, MainLoop::Writable);
        ++writable;
        // An empty pipe stays writable, so with the interest left on the watcher would be called
        // again and again and the count would pass 1.
        loop.ChangeWatch(pipe.write.Fd(), 0); // asked once, and not again
    });
    loop.RunUntil([] { return false; }, 20ms);
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(got, "");
    ASSERT_EQ(::write(pipe.write.Fd(), "two", 3), 3);
    EXPECT_TRUE(loop.RunUntil([&] { return got == "two"; }, 5s));
    // These four bytes make the read end ready again, but its watcher is gone: got stays "two" and
    // "more" waits in the pipe.
    ASSERT_EQ(::write(pipe.write.Fd(), "more", 4), 4);
    loop.RunUntil([] { return false; }, 20ms);
    EXPECT_EQ(got, "two");
    EXPECT_EQ(writable, 1);
    // A closed writer is a hang-up: the watcher is called to read its end.
    bool ended = false;
    // The first call reads the four bytes of "more" left from before, so ended stays false; the
    // next read returns 0, the end of the pipe.
    loop.Watch(pipe.read.Fd(), MainLoop::Readable, [&](unsigned) {
        char chunk[16];
        if (::read(pipe.read.Fd(), chunk, sizeof chunk) == 0) {
            ended = true;
            loop.Unwatch(pipe.read.Fd());
        }
    });
    // Assigning an empty UniqueFd closes the only write end, without which the reader would never
    // see an end.
    pipe.write = UniqueFd();
    loop.Unwatch(-1); // not watched: nothing happens
    EXPECT_TRUE(loop.RunUntil([&] { return ended; }, 5s));
}

TEST(HeadlessLoop, APostFromAnotherThreadWakesTheWaitingLoop) {
    HeadlessLoop loop;
    std::atomic<bool> ran = false;
    std::thread poster([&] {
        // Gives the loop time to go into its wait, so that the post has to wake it.
        std::this_thread::sleep_for(20ms);
        loop.Post([&] {
            ran = true;
            loop.Quit();
        });
    });
    const auto start = std::chrono::steady_clock::now();
    loop.Run(); // would wait an hour for its next timer without the post's wake-up
    // A std::thread destroyed while still joinable terminates the program, so the join comes
    // before the checks.
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HeadlessLoop, OneShotTimersAreGoneOnceTheyFired) {
    HeadlessLoop loop;
    int fired = 0;
    for (int i = 0; i < 1000; ++i) {
        // With no delay all thousand are due at once; each must fire and also leave the loop's
        // count of live timers.
        loop.StartTimer(0ms, false, [&] { ++fired; });
    }
    EXPECT_TRUE(loop.RunUntil([&] { return fired == 1000; }, 5s));
    EXPECT_EQ(loop.LiveTimers(), 0u);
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
    // Taken after the stop, since ticks may have gone past 3 by then; the 10 ms that follow would
    // have room for several more.
    const int stoppedAt = ticks;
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
    // Queued behind the task that throws: Run returns only if the loop goes on after the
    // exception.
    loop.Post([&] { loop.Quit(); });
    bool later = false;
    // Already queued when the first Run starts, but behind the quit, so that run leaves it alone.
    // The second run serves it and is ended by its own Quit.
    loop.Post([&] {
        later = true;
        loop.Quit();
    });
    loop.Run();
    EXPECT_EQ(caught, "event failed");
    EXPECT_FALSE(later);
    // What was posted after the quit runs in the next run, without waiting for another event.
    const auto start = std::chrono::steady_clock::now();
    loop.Run();
    EXPECT_TRUE(later);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

} // namespace
} // namespace velisara
