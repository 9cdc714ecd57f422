// Unix-domain stream sockets: the operator's control socket and its clients.
#pragma once

#include "net/TcpSocket.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace velisara {

// Listens on a socket file at path, made readable and writable by its owner only. A file already there is
// not replaced: the caller decides whether it is stale. Throws ConnectError (a UTF-8 reason with the path).
Socket ListenLocal(const std::filesystem::path& path);

// Connects to the socket file at path (one longer than a socket's address takes through its folder), trying
// again while the listener's queue is full, for at most patience. Throws ConnectError; ConnectRefused tells a
// socket file that nobody listens on (left by a program that was killed) and a missing one from other
// failures.
class ConnectRefused : public ConnectError {
public:
    using ConnectError::ConnectError;
};
Socket ConnectLocal(const std::filesystem::path& path,
                    std::chrono::milliseconds patience = std::chrono::seconds(30));

// Whether the socket file at path is one that nobody listens on (or is gone): what a program that was
// killed leaves. Never waits, also for a listener whose queue is full.
bool NobodyListensAt(const std::filesystem::path& path);

// The process at the other end of a connected socket and its user, or nothing when the system cannot tell.
struct LocalPeer {
    uid_t User = 0;
    pid_t Process = 0;
};
std::optional<LocalPeer> PeerOf(int fd);

} // namespace velisara
