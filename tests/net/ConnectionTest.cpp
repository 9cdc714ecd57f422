/*
 * Drives a ChatConnection over real loopback sockets and checks what the server receives, what is
 * logged and which events come back. The fixture is itself the connection's ConnectionEvents, so
 * callbacks fill its log and events, and the tests read progress from their sizes. On a plain run
 * the log holds attempt, made, broken, attempt, made at indexes 0 to 4, which is why tests wait
 * for 3 or 5 lines. Reads and reconnects are handled while the loop runs, so a test must call
 * RunUntil before it expects their effects.
 */
#include "net/Connection.h"

#include "core/Cp1251.h"
#include "support/TestServer.h"
#include "wire/ChatProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;
using test::FreePort;
using test::TestServer;

class ConnectionTest : public ::testing::Test, public ConnectionEvents {
protected:
    // Handed to the connection by reference in Make, as quitting is, so both must outlive it.
    HeadlessLoop loop;
    std::atomic<bool> quitting{false};
    std::vector<std::string> log;    // UTF-8
    std::vector<std::string> events; // "announce", "deliver:<bytes>"
    // Kept as a replaceable function so that a test can answer or throw from inside the handling
    // of a read.
    std::function<void(const std::uint8_t*, std::size_t)> deliver = [this](const std::uint8_t* bytes,
                                                                           std::size_t count) {
        events.push_back("deliver:" + std::string(reinterpret_cast<const char*>(bytes), count));
    };
    // Declared last and so destroyed first: callbacks during its destruction still find the loop,
    // the log and the events alive.
    std::unique_ptr<ChatConnection> connection;

    // The text arrives in CP1251 and is converted so that it compares equal to the UTF-8 literals
    // below.
    void LogConnection(const std::string& text, bool) override { log.push_back(Cp1251ToUtf8(text)); }
    void ConnectionMade() override {
        events.push_back("announce");
        const std::string hello = "hello";
        // Sent from inside the callback. These five bytes open every connection, hence the Read(5)
        // checks.
        connection->SendRaw(AsBytes(hello));
    }
    void Deliver(std::span<const std::uint8_t> bytes) override { deliver(bytes.data(), bytes.size()); }
    // Always offers a full buffer, so the receiving side never holds reading back.
    std::size_t NextReadRoom() const override { return ReceiveBufferSize; }

    // The third value is the send time-out. Tests that need a waiting limit or a goodbye time pass
    // a fourth and a fifth. When a connection already exists, the new one is built before the old
    // one is destroyed.
    void Make(ConnectionTiming timing = {std::chrono::milliseconds(500), 100ms, 300ms}) {
        connection = std::make_unique<ChatConnection>(loop, quitting, *this, timing);
    }
    // Gives up after 5 s, so a condition that never comes true fails the test instead of hanging
    // it.
    bool RunUntil(const std::function<bool()>& done) { return loop.RunUntil(done, 5s); }
    std::string Joined() const {
        std::string all;
        for (const auto& e : events) {
            all += e + ";";
        }
        return all;
    }
};

// The expected texts must match to the character: this one has no space before the address, while
// the made and broken ones do.
std::string Attempt(int port) {
    return "Соединение с iChat сервером по адресу:127.0.0.1:" + std::to_string(port) + "...";
}
std::string Made(int port) {
    return "Соединение с iChat сервером установлено: 127.0.0.1:" + std::to_string(port) + "...";
}
std::string Broken(int port) {
    return "Соединение с iChat сервером прервано: 127.0.0.1:" + std::to_string(port) + "...";
}
// The wording is fixed; the tests run with far shorter timings, so the 5 seconds say nothing about
// how long they wait.
const std::string Failed = "Не удалось соединиться с сервером. Пауза 5 секунд.";

TEST_F(ConnectionTest, ConnectsAnnouncesBeforeReadingAndDeliversEveryRead) {
    TestServer server;
    Make();
    // The server speaks first; still the announcement must go out before anything is read.
    connection->OpenConnection("127.0.0.1", server.Port());
    // Accepting after OpenConnection works because the kernel completes the handshake for a
    // listening socket before anyone accepts.
    ASSERT_TRUE(server.Accept());
    server.Send("early bytes");
    EXPECT_EQ(server.Read(5), "hello");
    ASSERT_TRUE(RunUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0], "announce");
    EXPECT_EQ(events[1], "deliver:early bytes");
    EXPECT_EQ(log, (std::vector<std::string>{Attempt(server.Port()), Made(server.Port())}));
    EXPECT_TRUE(connection->Connected());
    const std::string packet = "payload";
    connection->SendRaw(AsBytes(packet));
    EXPECT_EQ(server.Read(7), "payload");
}

TEST_F(ConnectionTest, WhatIsSentWhileAReadIsHandledGoesOutTogetherWhenItHasBeen) {
    TestServer server;
    std::vector<std::size_t> arrivedMeanwhile;
    // Exactly the hold limit, so the "!" that follows takes the total one byte past it, whereas
    // "small!" is six bytes and stays held.
    const std::string big(ChatConnection::HoldLimit, 'b');
    deliver = [&](const std::uint8_t* bytes, std::size_t count) {
        const std::string read(reinterpret_cast<const char*>(bytes), count);
        events.push_back("deliver:" + read);
        const std::string& answer = read == "big" ? big : read;
        connection->SendRaw(AsBytes(answer));
        connection->SendRaw(AsBytes("!"));
        // Sampled before the handler returns: 0 means that both sends were still held back, more
        // than 0 that bytes had already left.
        arrivedMeanwhile.push_back(server.Arrived());
    };
    Make();
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(server.Read(5), "hello");
    server.Send("small");
    ASSERT_TRUE(RunUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(server.Read(6), "small!");
    // More than a hold takes is not kept back.
    server.Send("big");
    ASSERT_TRUE(RunUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(server.Read(big.size() + 1), big + "!");
    ASSERT_EQ(arrivedMeanwhile.size(), 2u);
    EXPECT_EQ(arrivedMeanwhile[0], 0u);
    EXPECT_GT(arrivedMeanwhile[1], 0u);
}

TEST_F(ConnectionTest, ServerClosingIsLoggedAndTheConnectionIsMadeAgainAfterThePause) {
    TestServer server;
    Make();
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    server.CloseClient();
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 3; }));
    EXPECT_EQ(log[2], Broken(server.Port()));
    EXPECT_FALSE(connection->Connected());
    // While down, a packet is dropped without notice.
    const std::string lost = "lost";
    connection->SendRaw(AsBytes(lost));
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 5; }));
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(log[3], Attempt(server.Port()));
    EXPECT_EQ(log[4], Made(server.Port()));
    EXPECT_EQ(server.Read(5), "hello"); // the new connection starts with the announcement, not "lost"
    // Two announcements and no delivery: nothing was read on either connection.
    EXPECT_EQ(Joined(), "announce;announce;");
}

TEST_F(ConnectionTest, AServerThatStopsReadingBreaksTheConnectionAfterTheSendTimeout) {
    TestServer server;
    Make();
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    // The server reads nothing, so the socket buffers fill up and a send can no longer complete. Each send
    // must come back, and the one that times out must break the connection.
    const std::string packet(16384, 'p');
    int sends = 0;
    // The third log line is the break. The cap of 5000 sends, about 78 MiB, ends the loop should
    // it never come.
    while (log.size() < 3 && sends < 5000) {
        connection->SendRaw(AsBytes(packet));
        ++sends;
        // A condition that is never true with a zero wait gives the loop a turn without pausing
        // the sending.
        loop.RunUntil([] { return false; }, 0ms);
    }
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 3; })) << sends << " sends";
    EXPECT_EQ(log[2], Broken(server.Port()));
    // Made again, as after a failed read.
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 5; }));
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(log[4], Made(server.Port()));
    EXPECT_EQ(server.Read(5), "hello");
}

// Sends of 16 KB until the socket's buffers are full and half a megabyte waits (the kernel lets the buffers
// grow for a while); the longest a send took.
std::chrono::steady_clock::duration FillUntilBytesWait(ChatConnection& connection) {
    const std::string packet(16384, 'p');
    std::chrono::steady_clock::duration longest{};
    // Once the kernel takes no more, 32 packets of 16 KiB make up the 512 KiB. The loop is not run
    // here, and the peer must not be reading, or the cap may end the filling first; a caller that
    // depends on the amount checks Waiting itself.
    for (int sends = 0; connection.Waiting() < 512 * 1024 && sends < 5000; ++sends) {
        const auto start = std::chrono::steady_clock::now();
        connection.SendRaw(AsBytes(packet));
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    return longest;
}

TEST_F(ConnectionTest, SendsNeverWaitForTheServerAndBytesThatWaitTooLongBreakTheConnection) {
    TestServer server;
    Make();
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    // The bound lies far below the 300 ms send time-out, so a send that blocked until then would
    // show.
    EXPECT_LT(FillUntilBytesWait(*connection), 50ms);
    ASSERT_GE(connection->Waiting(), 512u * 1024);
    const auto filled = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 3; }));
    // Bytes began to wait before the clock was read, so the bound leaves 50 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - filled, 250ms); // the send time-out is 300 ms
    EXPECT_EQ(log[2], Broken(server.Port()));
    // Breaking the connection discards what was still waiting.
    EXPECT_EQ(connection->Waiting(), 0u);
}

TEST_F(ConnectionTest, TooManyBytesWaitingBreakTheConnectionAtOnce) {
    TestServer server;
    // With a send time-out of 60 s, only the 1 MiB waiting limit can break the connection within
    // the 5 s that RunUntil allows.
    Make({std::chrono::milliseconds(500), 100ms, 60s, 1024 * 1024});
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    FillUntilBytesWait(*connection);
    const std::string packet(16384, 'p');
    // 70 packets come to 1120 KiB, which together with the 512 KiB already waiting is well over
    // the limit of 1024 KiB.
    for (int i = 0; i < 70 && log.size() < 3; ++i) {
        connection->SendRaw(AsBytes(packet));
        loop.RunUntil([] { return false; }, 0ms);
    }
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 3; })); // long before the 60 s
    EXPECT_EQ(log[2], Broken(server.Port()));
}

TEST_F(ConnectionTest, StopGivesWhatWaitsAMomentToGoOutAndNoMore) {
    TestServer server;
    // The time-out and the 64 MiB limit are out of reach here, so the 1000 ms goodbye time alone
    // decides when Stop returns.
    Make({std::chrono::milliseconds(500), 100ms, 60s, 64 * 1024 * 1024, 1000ms});
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    FillUntilBytesWait(*connection);
    const std::string goodbye = "goodbye";
    connection->SendRaw(AsBytes(goodbye));
    // A server that reads nothing: Stop returns after the goodbye time all the same.
    auto start = std::chrono::steady_clock::now();
    connection->Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 2s);
    // One that reads gets everything, the goodbye last.
    TestServer reading;
    // The old connection goes before the log is cleared, so nothing it might still report lands
    // among the new one's lines.
    connection.reset();
    log.clear();
    Make({std::chrono::milliseconds(500), 100ms, 60s, 64 * 1024 * 1024, 5000ms});
    connection->OpenConnection("127.0.0.1", reading.Port());
    ASSERT_TRUE(reading.Accept());
    FillUntilBytesWait(*connection);
    connection->SendRaw(AsBytes(goodbye));
    std::string received;
    // Reads on its own thread because Stop holds this one until the bytes are out. It asks for 1
    // GiB, more than is ever sent, so the count never ends the read; received may be looked at
    // only after the join.
    std::thread reader([&] { received = reading.Read(std::size_t(1) << 30, 3s); });
    start = std::chrono::steady_clock::now();
    connection->Stop();
    // Well under the 5 s goodbye time: Stop returns once everything is out rather than sitting the
    // time out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    reader.join();
    ASSERT_GT(received.size(), 16384u);
    EXPECT_EQ(received.substr(0, 5), "hello");
    EXPECT_EQ(received.substr(received.size() - goodbye.size()), goodbye);
}

TEST_F(ConnectionTest, WithoutAServerItKeepsTryingUntilOneListens) {
    const int port = FreePort();
    Make();
    connection->OpenConnection("127.0.0.1", port);
    // Checked without running the loop: the first attempt is made, and its failure logged, inside
    // OpenConnection.
    EXPECT_EQ(log, (std::vector<std::string>{Attempt(port), Failed}));
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 4; }));
    EXPECT_EQ(log[2], Attempt(port));
    EXPECT_EQ(log[3], Failed);
    TestServer server(port);
    // How many attempts fail before the server listens is not known, so the wait is for the
    // announcement and the check below takes the last log line.
    ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(log.back(), Made(port));
    EXPECT_EQ(server.Read(5), "hello");
}

TEST_F(ConnectionTest, FramingErrorDropsTheConnectionAndItIsMadeAgain) {
    TestServer server;
    deliver = [this](const std::uint8_t*, std::size_t) {
        events.push_back("deliver");
        // Leaves through Deliver into the connection, which must catch it and treat it as a broken
        // connection.
        throw FramingError("length text of a packet is not a number");
    };
    Make();
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    server.Send("x");
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 3; }));
    EXPECT_EQ(log[2], Broken(server.Port()));
    EXPECT_TRUE(server.ClientClosed());
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 5; }));
    EXPECT_EQ(log[4], Made(server.Port()));
    EXPECT_TRUE(server.Accept());
}

TEST_F(ConnectionTest, NoReconnectingOnceQuitting) {
    TestServer server;
    Make();
    connection->OpenConnection("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 2; }));
    // Set before the server closes, so the break is already met with the flag up. It is still
    // logged as the third line, but no fourth line for a new attempt may follow.
    quitting = true;
    server.CloseClient();
    loop.RunUntil([] { return false; }, 400ms);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_FALSE(server.Accept(100ms));
}

TEST_F(ConnectionTest, StopEndsReadingAndReconnecting) {
    {
        TestServer server;
        Make();
        connection->OpenConnection("127.0.0.1", server.Port());
        ASSERT_TRUE(server.Accept());
        connection->Stop(); // while reading
        EXPECT_TRUE(server.ClientClosed());
        // A second Stop on a stopped connection must do no harm.
        connection->Stop();
    }
    {
        Make();
        connection->OpenConnection("127.0.0.1", FreePort());
        ASSERT_TRUE(RunUntil([&] { return log.size() >= 3; })); // reconnecting has started
        connection->Stop();
        // The count is taken after Stop; a retry still pending would add an attempt line during
        // the next 300 ms.
        const std::size_t lines = log.size();
        loop.RunUntil([] { return false; }, 300ms);
        EXPECT_EQ(log.size(), lines);
    }
}

TEST_F(ConnectionTest, AnAttemptThatGetsNoAnswerFailsAfterTheTimeout) {
    // A listener whose backlog is full never completes a handshake.
    Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
    // The port stays zero, so the kernel picks a free one at bind, and LocalPort reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.Fd(), 0), 0);
    const int port = LocalPort(listener);
    // Holds the connections open, so that they go on occupying the backlog during the timed
    // attempt.
    std::vector<Socket> fillers;
    for (int i = 0; i < 8; ++i) {
        // Attempts fail as soon as the backlog is full, which is the state wanted, so the error is
        // ignored.
        try {
            fillers.push_back(ConnectTcp("127.0.0.1", port, 100ms));
        } catch (const ConnectError&) {
        }
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ConnectTcp("127.0.0.1", port, 300ms), ConnectError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    // Above 65535, the highest port: it must be refused, not cut to 16 bits, which would give
    // 4464.
    EXPECT_THROW(ConnectTcp("127.0.0.1", 70000, 300ms), ConnectError);
    EXPECT_THROW(ConnectTcp("no.such.host", 80, 300ms), ConnectError);
}

} // namespace
} // namespace velisara
