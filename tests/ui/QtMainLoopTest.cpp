#include "ui/QtMainLoop.h"

#include "core/UniqueFd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;

// Serves Qt's events until done() holds or five seconds pass.
bool ServeUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// The statistics saves start one-shot timers all day long: each is freed when it fires, over as many as a
// tray program that runs for weeks starts.
TEST(QtMainLoop, OneShotTimersLeaveNothingBehindOnceTheyFired) {
    QtMainLoop loop;
    const auto repeating = loop.StartTimer(1ms, true, [] {});
    int fired = 0;
    for (int round = 1; round <= 100; ++round) {
        for (int i = 0; i < 1000; ++i) {
            loop.StartTimer(0ms, false, [&] { ++fired; });
        }
        ASSERT_TRUE(ServeUntil([&] { return fired == round * 1000; }));
        ASSERT_EQ(loop.LiveTimers(), 1u) << "round " << round; // the repeating one only
    }
    loop.StopTimer(repeating);
    EXPECT_EQ(loop.LiveTimers(), 0u);
    // One stopped by its own tick goes as well, and fires once.
    int own = 0;
    MainLoop::TimerId self = 0;
    self = loop.StartTimer(0ms, true, [&] {
        ++own;
        loop.StopTimer(self);
    });
    ServeUntil([&] { return own > 0; });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(loop.LiveTimers(), 0u);
}

TEST(QtMainLoop, WatchedDescriptorsAreServedWhenReadyAndNoMoreOnceUnwatched) {
    QtMainLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    std::string got;
    int writable = 0;
    loop.Watch(readEnd.Fd(), MainLoop::Readable, [&](unsigned ready) {
        EXPECT_EQ(ready, MainLoop::Readable);
        char chunk[16];
        const ssize_t n = ::read(readEnd.Fd(), chunk, sizeof chunk);
        got.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (got == "two") {
            loop.Unwatch(readEnd.Fd()); // from its own watcher
        }
    });
    loop.Watch(writeEnd.Fd(), MainLoop::Writable, [&](unsigned ready) {
        EXPECT_EQ(ready, MainLoop::Writable);
        ++writable;
        loop.ChangeWatch(writeEnd.Fd(), 0);
    });
    ASSERT_TRUE(ServeUntil([&] { return writable > 0; }));
    ASSERT_EQ(::write(writeEnd.Fd(), "two", 3), 3);
    ASSERT_TRUE(ServeUntil([&] { return got == "two"; }));
    ASSERT_EQ(::write(writeEnd.Fd(), "more", 4), 4);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(got, "two");
    EXPECT_EQ(writable, 1);
}

} // namespace
} // namespace velisara
