// A web server on a free loopback port, run on a thread of the test: it answers every request with the
// response it is given, or, when told to stay silent, accepts and never answers, or, told to send without
// end, follows the response with bytes until the client goes away.
#pragma once

#include "net/TcpSocket.h"
#include "net/WakeEvent.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace velisara::test {

class HttpTestServer {
public:
    HttpTestServer() : listener_(ListenTcp("127.0.0.1", 0)), port_(LocalPort(listener_)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~HttpTestServer() {
        stop_.Raise();
        thread_.join();
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path = "/forecasts") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The whole response for the next requests; silent: accept them and say nothing.
    void Respond(std::string response) {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
        silent_ = false;
        endless_ = false;
    }
    void RespondWith(int status, const std::string& body, const std::string& extraHeaders = "") {
        Respond("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    }
    void StaySilent() {
        std::lock_guard lock(mutex_);
        silent_ = true;
    }
    // A page of marked lines that never ends.
    void SendWithoutEnd() {
        Respond("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
        std::lock_guard lock(mutex_);
        endless_ = true;
    }
    // The bytes sent after the responses without end.
    std::size_t EndlessBytes() const { return endlessBytes_; }
    // The requests received so far, head and all.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        std::vector<Socket> held; // the connections of silent answers, kept open until the end
        for (;;) {
            pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {listener_.Fd(), POLLIN, 0}};
            ::poll(entries, 2, -1);
            if (entries[0].revents) {
                return;
            }
            Socket client(::accept(listener_.Fd(), nullptr, nullptr));
            if (!client.Valid()) {
                continue;
            }
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd entry{client.Fd(), POLLIN, 0};
                if (::poll(&entry, 1, 2000) != 1) {
                    break;
                }
                char chunk[4096];
                const long got = ReceiveSome(client.Fd(), chunk, sizeof chunk);
                if (got <= 0) {
                    break;
                }
                request.append(chunk, static_cast<std::size_t>(got));
            }
            std::string response;
            bool silent;
            bool endless;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                response = response_;
                silent = silent_;
                endless = endless_;
            }
            if (silent) {
                held.push_back(std::move(client));
                continue;
            }
            SendAll(client.Fd(), response.data(), response.size());
            if (endless && !SendUntilTheClientGoes(client.Fd())) {
                return;
            }
            ::shutdown(client.Fd(), SHUT_WR);
        }
    }

    // False when the server is being stopped.
    bool SendUntilTheClientGoes(int fd) {
        std::string chunk;
        while (chunk.size() < 65536) {
            chunk += "<td class=pogodaspacer><td class=pogodacell>745 &nbsp;&frasl;&nbsp; 747</td>\r\n";
        }
        for (;;) {
            pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
            ::poll(entries, 2, -1);
            if (entries[0].revents) {
                return false;
            }
            const long put = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && errno != EAGAIN && errno != EINTR) {
                return true;
            }
            if (put > 0) {
                endlessBytes_ += static_cast<std::size_t>(put);
            }
        }
    }

    Socket listener_;
    int port_;
    WakeEvent stop_;
    mutable std::mutex mutex_;
    std::string response_ = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    bool silent_ = false;
    bool endless_ = false;
    std::atomic<std::size_t> endlessBytes_{0};
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace velisara::test
