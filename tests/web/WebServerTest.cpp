#include "web/WebServer.h"

#include "support/TestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ConnectToLoopback;
using test::ConnectToLoopbackFrom;

using namespace std::chrono_literals;

// Whether the server closed the connection within the time (the read comes back empty).
bool ClosedWithin(int fd, std::chrono::milliseconds time) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(time.count())) <= 0) {
        return false;
    }
    char byte = 0;
    return ::read(fd, &byte, 1) <= 0;
}

// One plain GET from the loopback address 127.0.0.from: its status, or 0 when no answer came.
int GetFrom(int from, int port) {
    const int fd = ConnectToLoopbackFrom(from, port);
    if (fd < 0) {
        return 0;
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    int status = 0;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        pollfd entry{fd, POLLIN, 0};
        char reply[256] = {};
        if (::poll(&entry, 1, 3000) > 0 && ::read(fd, reply, sizeof reply - 1) > 12) {
            status = std::atoi(reply + 9);
        }
    }
    ::close(fd);
    return status;
}

// One plain GET answered whole: its status, or 0 when no answer came.
int Get(int port) {
    return GetFrom(1, port);
}

TEST(WebServer, ConnectionsPastTheLimitWaitAndIdleOnesAreClosed) {
    WebLimits limits;
    limits.Connections = 4;
    limits.IdleTime = 1s;
    limits.Threads = 1;
    std::string why;
    WebServer server(
        *ParseListenAddress("127.0.0.1:0", why),
        [](const WebRequest&) {
            return WebResponse{200, "text/plain", "ok", {}, nullptr};
        },
        {}, {}, limits);
    ASSERT_GT(server.Port(), 0);
    EXPECT_EQ(Get(server.Port()), 200);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(ConnectToLoopback(server.Port()));
        ASSERT_GE(idle.back(), 0);
    }
    std::this_thread::sleep_for(200ms); // the server has taken them in
    // A fifth waits for room: none while the four hold the server; once they have been idle for the
    // time-out they are closed, and the fifth is answered.
    const int fifth = ConnectToLoopback(server.Port());
    ASSERT_GE(fifth, 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::write(fifth, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    pollfd entry{fifth, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 300), 0);
    for (const int fd : idle) {
        EXPECT_TRUE(ClosedWithin(fd, 3s));
        ::close(fd);
    }
    char reply[64] = {};
    ASSERT_GT(::poll(&entry, 1, 3000), 0);
    ASSERT_GT(::read(fifth, reply, sizeof reply - 1), 12);
    EXPECT_EQ(std::string(reply, 12), "HTTP/1.1 200");
    ::close(fifth);
    EXPECT_EQ(Get(server.Port()), 200);
}

TEST(WebServer, SlowAndSilentClientsFromManyAddressesNeitherShutItNorKeepANewcomerOut) {
    WebLimits limits;
    limits.Connections = 24;
    limits.PerAddress = 8;
    limits.HeaderTime = 1500ms;
    limits.Threads = 2;
    std::string why;
    WebServer server(
        *ParseListenAddress("127.0.0.1:0", why),
        [](const WebRequest&) {
            return WebResponse{200, "text/plain", "ok", {}, nullptr};
        },
        {}, {}, limits);
    // One address takes its share of eight, then twelve others fill every other place with connections
    // that send a request's first bytes and no more, and as many again wait for room: more than the server
    // keeps waiting.
    std::vector<int> slow;
    const auto silent = [&](int from) {
        slow.push_back(ConnectToLoopbackFrom(from, server.Port()));
        ASSERT_GE(slow.back(), 0);
        ASSERT_EQ(::write(slow.back(), "GET / HTTP/1.1\r\n", 16), 16);
    };
    for (int i = 0; i < 8; ++i) {
        silent(20);
    }
    // A ninth from the address that holds its share is refused at once.
    const int ninth = ConnectToLoopbackFrom(20, server.Port());
    EXPECT_TRUE(ClosedWithin(ninth, 1s));
    ::close(ninth);
    EXPECT_EQ(server.ConnectionsFrom("127.0.0.20"), 8u);
    for (int from = 2; from <= 13; ++from) {
        for (int i = 0; i < 8; ++i) {
            silent(from);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (server.Connections() < 24 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.Connections(), 24u);
    std::this_thread::sleep_for(200ms); // the others have been taken in to wait
    // A newcomer from another address is served at once, in the place of the newest of an address that
    // holds more.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(GetFrom(50, server.Port()), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    // A header sent a byte at a time is no way round the time for a request: it is closed with the rest.
    const int dribbling = ConnectToLoopbackFrom(51, server.Port());
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - started < 5s) {
        if (::send(dribbling, "X", 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        closed = ClosedWithin(dribbling, 200ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ::close(dribbling);
    for (const int fd : slow) {
        EXPECT_TRUE(ClosedWithin(fd, 3s));
        ::close(fd);
    }
    EXPECT_EQ(GetFrom(2, server.Port()), 200);
}

TEST(WebServer, OutOfDescriptorsItWaitsWithoutSpinningAndServesAgainWhenTheyComeBack) {
    WebLimits limits;
    limits.Threads = 1;
    limits.OutOfDescriptorsPause = 200ms;
    std::string why;
    WebServer server(
        *ParseListenAddress("127.0.0.1:0", why),
        [](const WebRequest&) {
            return WebResponse{200, "text/plain", "ok", {}, nullptr};
        },
        {}, {}, limits);
    // The client's socket is made first; then the process may open no more descriptors, so the server
    // cannot take the connection.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit kept{};
    ::getrlimit(RLIMIT_NOFILE, &kept);
    const int highest = ::dup(0);
    ::close(highest);
    rlimit none = kept;
    none.rlim_cur = static_cast<rlim_t>(highest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(1s);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage& usage) {
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
    // A server that tried again at once would have used the whole second.
    EXPECT_LT(cpu(after) - cpu(before), 200ms);
    pollfd entry{client, POLLIN, 0};
    char reply[64] = {};
    ASSERT_GT(::poll(&entry, 1, 3000), 0);
    ASSERT_GT(::read(client, reply, sizeof reply - 1), 12);
    EXPECT_EQ(std::string(reply, 12), "HTTP/1.1 200");
    ::close(client);
    EXPECT_EQ(Get(server.Port()), 200);
}

TEST(WebServer, ABodyOverItsBoundIsRefusedAtTheBoundAndNotReadToItsEnd) {
    std::string why;
    WebServer server(*ParseListenAddress("127.0.0.1:0", why), [](const WebRequest&) {
        return WebResponse{200, "text/plain", "ok", {}, nullptr};
    });
    // With its length given, and without (chunked): 50 MB would follow either.
    for (const std::string& head :
         {std::string("Content-Length: 50000000\r\n"), std::string("Transfer-Encoding: chunked\r\n")}) {
        const int fd = ConnectToLoopback(server.Port());
        std::string request = "POST / HTTP/1.1\r\nHost: x\r\n" + head +
                              "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
        if (head.starts_with("Transfer")) {
            request += "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        } else {
            request += std::string(1000, 'a');
        }
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        pollfd entry{fd, POLLIN, 0};
        char reply[64] = {};
        ASSERT_GT(::poll(&entry, 1, 3000), 0) << head;
        ASSERT_GT(::read(fd, reply, sizeof reply - 1), 12) << head;
        // Refused as too large, or as saying no length (no form of the pages is sent without).
        EXPECT_EQ(std::string(reply, 12), head.starts_with("Content") ? "HTTP/1.1 413" : "HTTP/1.1 411");
        // The rest is not waited for: the connection ends once the answer is out.
        const auto start = std::chrono::steady_clock::now();
        char rest[4096];
        while (std::chrono::steady_clock::now() - start < 3s) {
            pollfd more{fd, POLLIN, 0};
            if (::poll(&more, 1, 100) > 0 && ::read(fd, rest, sizeof rest) <= 0) {
                break;
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << head;
        ::close(fd);
    }
}

TEST(WebServer, AnAddressThatCannotBeTakenIsAnError) {
    std::string why;
    WebServer first(*ParseListenAddress("127.0.0.1:0", why), [](const WebRequest&) { return WebResponse{}; });
    EXPECT_THROW(WebServer(*ParseListenAddress("127.0.0.1:" + std::to_string(first.Port()), why),
                           [](const WebRequest&) { return WebResponse{}; }),
                 std::runtime_error);
}

} // namespace
} // namespace velisara
