// A slow host for a test: a TCP proxy on a free loopback port in front of a real server, which passes what
// the client sends at once and holds each chunk of the server's answer back for a while, as a host at the
// end of a poor link answers.
#pragma once

#include "net/TcpSocket.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace velisara::test {

class DelayingProxy {
public:
    DelayingProxy(int serverPort, std::chrono::milliseconds delay)
        : listener_(ListenTcp("127.0.0.1", 0)), port_(LocalPort(listener_)), serverPort_(serverPort),
          delay_(delay), accepting_([this] { Accept(); }) {}
    ~DelayingProxy() {
        stopping_ = true;
        ::shutdown(listener_.Fd(), SHUT_RDWR);
        accepting_.join();
        {
            const std::lock_guard lock(mutex_);
            for (Pair& pair : pairs_) {
                ::shutdown(pair.client.Fd(), SHUT_RDWR);
                ::shutdown(pair.server.Fd(), SHUT_RDWR);
            }
        }
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    DelayingProxy(const DelayingProxy&) = delete;
    DelayingProxy& operator=(const DelayingProxy&) = delete;

    int Port() const { return port_; }
    // How many connections came, and how many of them the client has closed or shut down.
    int Connections() const { return connections_; }
    int ClosedByTheClient() const { return closedByClient_; }

private:
    struct Pair {
        Socket client;
        Socket server;
    };

    void Accept() {
        while (!stopping_) {
            pollfd entry{listener_.Fd(), POLLIN, 0};
            if (::poll(&entry, 1, 100) != 1 || stopping_) {
                continue;
            }
            Socket client(::accept(listener_.Fd(), nullptr, nullptr));
            if (!client.Valid()) {
                continue;
            }
            Socket server = ConnectTcp("127.0.0.1", serverPort_, std::chrono::seconds(2));
            ++connections_;
            const std::lock_guard lock(mutex_);
            pairs_.push_back({std::move(client), std::move(server)});
            Pair& pair = pairs_.back();
            const int c = pair.client.Fd();
            const int s = pair.server.Fd();
            threads_.emplace_back([this, c, s] { Pass(c, s, std::chrono::milliseconds(0), true); });
            threads_.emplace_back([this, c, s] { Pass(s, c, delay_, false); });
        }
    }

    // Copies from one socket to the other until either end is done; each chunk after delay.
    void Pass(int from, int to, std::chrono::milliseconds delay, bool fromClient) {
        char chunk[65536];
        for (;;) {
            const long n = ReceiveSome(from, chunk, sizeof chunk);
            if (n <= 0) {
                if (fromClient) {
                    ++closedByClient_;
                }
                break;
            }
            std::this_thread::sleep_for(delay);
            if (stopping_ || !SendAll(to, chunk, static_cast<std::size_t>(n))) {
                break;
            }
        }
        ::shutdown(to, SHUT_RDWR);
        ::shutdown(from, SHUT_RDWR);
    }

    Socket listener_;
    int port_;
    int serverPort_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> connections_ = 0;
    std::atomic<int> closedByClient_ = 0;
    std::mutex mutex_;
    std::vector<Pair> pairs_; // the threads hold their descriptors, which moving a pair keeps
    std::vector<std::thread> threads_;
    std::thread accepting_; // last: it uses the members above
};

} // namespace velisara::test
