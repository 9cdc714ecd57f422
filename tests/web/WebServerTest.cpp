#include "web/WebServer.h"

#include "support/TestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ConnectToLoopback;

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

// One plain GET answered whole: its status, or 0 when no answer came.
int Get(int port) {
    const int fd = ConnectToLoopback(port);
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

TEST(WebServer, AnAddressThatCannotBeTakenIsAnError) {
    std::string why;
    WebServer first(*ParseListenAddress("127.0.0.1:0", why), [](const WebRequest&) { return WebResponse{}; });
    EXPECT_THROW(WebServer(*ParseListenAddress("127.0.0.1:" + std::to_string(first.Port()), why),
                           [](const WebRequest&) { return WebResponse{}; }),
                 std::runtime_error);
}

} // namespace
} // namespace velisara
