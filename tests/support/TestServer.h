// A chat server stand-in that a test controls, on a free loopback port.
#pragma once

#include "net/TcpSocket.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace velisara::test {

using namespace std::chrono_literals;

// A server the test controls: accepts on a free loopback port and reads what the client sends.
class TestServer {
public:
    explicit TestServer(int port = 0)
        : listener_(ListenTcp("127.0.0.1", port)), port_(LocalPort(listener_)) {}
    int Port() const { return port_; }

    // Waits for the next connection; false when none came in time.
    bool Accept(std::chrono::milliseconds timeout = 5s) {
        pollfd entry{listener_.Fd(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        client_ = Socket(::accept(listener_.Fd(), nullptr, nullptr));
        return client_.Valid();
    }
    void Send(const std::string& bytes) { ASSERT_TRUE(SendAll(client_.Fd(), bytes.data(), bytes.size())); }
    // Reads until count bytes have come or the timeout passes.
    std::string Read(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{client_.Fd(), POLLIN, 0};
            if (::poll(&entry, 1, 50) == 1) {
                char chunk[4096];
                const long n = ReceiveSome(client_.Fd(), chunk, std::min(sizeof chunk, count - got.size()));
                if (n <= 0) {
                    break;
                }
                got.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return got;
    }
    // The bytes that have come and wait to be read.
    std::size_t Arrived() {
        int count = 0;
        return ::ioctl(client_.Fd(), FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
    }
    // True when the client has closed its end (a read gives 0) within the timeout.
    bool ClientClosed(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{client_.Fd(), POLLIN, 0};
            if (::poll(&entry, 1, 50) == 1) {
                char byte;
                const long n = ::recv(client_.Fd(), &byte, 1, 0);
                if (n <= 0) {
                    return true;
                }
            }
        }
        return false;
    }
    // Reads one whole packet as the bot sends it (length text, 0x00, then that many bytes).
    std::string ReadPacket(std::chrono::milliseconds timeout = 5s) {
        std::string length;
        for (;;) {
            const std::string byte = Read(1, timeout);
            if (byte.empty()) {
                ADD_FAILURE() << "no packet came; length text so far: " << length;
                return {};
            }
            if (byte[0] == '\0') {
                break;
            }
            length += byte;
        }
        return length + '\0' + Read(std::stoul(length), timeout);
    }
    void CloseClient() { client_.Close(); }
    void StopListening() { listener_.Close(); }

private:
    Socket listener_;
    int port_;
    Socket client_;
};

// A port with nothing listening on it, from below the range the kernel hands out for port 0 and for the
// local end of connections (32768 and up): a port that the kernel gave out and took back at once would be
// the next one it gives a listener of another test running beside this one.
inline int FreePort() {
    // A port that is free now may be free again while its test restarts its server, or before the server
    // of a test that starts it late listens; tests run side by side in processes of their own. So each
    // port handed out is also held, for the life of this process, by a lock on a file named for it, and a
    // port whose lock another test holds is not handed out.
    static std::mt19937 draw{std::random_device{}()};
    static std::vector<int> held;
    std::uniform_int_distribution<int> ports(20000, 32000);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velisara-test-ports";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    for (;;) {
        const int port = ports(draw);
        const int lock = ::open((folder / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue; // another test's
        }
        try {
            ListenTcp("127.0.0.1", port);
        } catch (const std::exception&) {
            if (lock >= 0) {
                ::close(lock);
            }
            continue; // taken: another one
        }
        if (lock >= 0) {
            held.push_back(lock); // released when this process ends
        }
        return port;
    }
}

// A plain client connection to a port of this machine, as a descriptor (-1 when nobody listens there).
// A connection to 127.0.0.1 at the port from another loopback address (127.0.0.from), as a second
// computer's would come; from 1 is the usual one. -1 when it cannot be made.
inline int ConnectToLoopbackFrom(int from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(from));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int ConnectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace velisara::test
