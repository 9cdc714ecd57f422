#include "net/TcpSocket.h"

#include "core/TextFile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velisara {
namespace {

sockaddr_in Address(const std::string& host, int port) {
    if (port < 1 || port > 65535) {
        throw ConnectError("порт " + std::to_string(port) + " вне пределов от 1 до 65535");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw ConnectError("«" + host + "» — не адрес IPv4");
    }
    return address;
}

std::string ErrorText(int error) {
    return SystemErrorText(error);
}

} // namespace

void AwaitConnect(const Socket& socket, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw ConnectError("время ожидания истекло");
        }
        pollfd entry{socket.Fd(), POLLOUT, 0};
        const int result = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            throw ConnectError("poll: " + ErrorText(errno));
        }
        if (result > 0) {
            break;
        }
    }
    if (const auto failure = ConnectResult(socket.Fd())) {
        throw ConnectError(*failure);
    }
}

Socket ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout) {
    StartedConnect started = StartConnectTcp(host, port);
    if (!started.Connected) {
        AwaitConnect(started.Connection, timeout);
    }
    // A socket for a client that waits in its reads.
    const int flags = ::fcntl(started.Connection.Fd(), F_GETFL);
    ::fcntl(started.Connection.Fd(), F_SETFL, flags & ~O_NONBLOCK);
    return std::move(started.Connection);
}

StartedConnect StartConnectTcp(const std::string& host, int port) {
    const sockaddr_in address = Address(host, port);
    StartedConnect started;
    started.Connection = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!started.Connection.Valid()) {
        throw ConnectError("socket: " + ErrorText(errno));
    }
    const int on = 1;
    ::setsockopt(started.Connection.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(started.Connection.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        0) {
        started.Connected = true;
    } else if (errno != EINPROGRESS) {
        throw ConnectError(ErrorText(errno));
    }
    return started;
}

std::optional<std::string> ConnectResult(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return ErrorText(errno);
    }
    if (error != 0) {
        return ErrorText(error);
    }
    return std::nullopt;
}

Socket ListenTcp(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The cast above can wrap, 65537 to 1 for example, but the range check refuses such a port
    // before address is used. Port 0 passes, and LocalPort then tells which port the system chose.
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("не удаётся слушать " + host + ":" + std::to_string(port));
    }
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!socket.Valid() ||
        ::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.Fd(), 64) != 0) {
        throw std::runtime_error("не удаётся слушать " + host + ":" + std::to_string(port) + ": " +
                                 ErrorText(errno));
    }
    return socket;
}

int LocalPort(const Socket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool SendAll(int fd, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        // MSG_NOSIGNAL makes a send to a closed connection fail here instead of raising SIGPIPE,
        // which by default ends the program.
        const ssize_t sent = ::send(fd, next, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

long ReceiveSome(int fd, void* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, capacity, 0);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

} // namespace velisara
