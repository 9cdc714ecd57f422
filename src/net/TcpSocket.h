// Small RAII layer over POSIX TCP sockets on IPv4.
#pragma once

#include "core/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace velisara {

class ConnectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An owned file descriptor.
// A socket is a descriptor like any other: owned by the one handle of core.
using Socket = UniqueFd;

// Connects to host:port within timeout, for a client that waits in its reads. Throws ConnectError when the
// connection is refused, the host is not an IPv4 address, the port is outside 1 to 65535, or the timeout
// passes.
Socket ConnectTcp(const std::string& host, int port, std::chrono::milliseconds timeout);

// Starts connecting to host:port without waiting: a non-blocking socket, connected already when connected
// says so, else writable once the attempt is answered (its SO_ERROR tells how; see ConnectResult). Throws
// ConnectError when the attempt fails at once or the address is not one ConnectTcp takes.
struct StartedConnect {
    Socket Connection;
    bool Connected = false;
};
StartedConnect StartConnectTcp(const std::string& host, int port);
// The outcome of an attempt whose socket became writable: nothing when it is connected, else why not.
std::optional<std::string> ConnectResult(int fd);
// Waits for a started attempt to be answered; throws ConnectError when it failed or the timeout passed.
void AwaitConnect(const Socket& socket, std::chrono::milliseconds timeout);

// Listens on host:port (port 0: any free port).
Socket ListenTcp(const std::string& host, int port);
int LocalPort(const Socket& socket);

// Writes all bytes, continuing after partial writes and interruptions; false when the socket fails.
bool SendAll(int fd, const void* bytes, std::size_t count);

// Waits for bytes and reads at most capacity: the count, 0 when the peer closed, -1 when the read failed.
long ReceiveSome(int fd, void* buffer, std::size_t capacity);

} // namespace velisara
