#include "net/LocalSocket.h"

#include "core/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velisara {
namespace {

sockaddr_un AddressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    // The >= keeps one byte for the terminating zero. An empty name is refused too: on Linux a
    // sun_path that begins with a zero byte names an abstract socket, which has no file.
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        throw ConnectError(path.string() + ": путь сокета длиннее " +
                           std::to_string(sizeof address.sun_path - 1) + " байт");
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

Socket NewSocket() {
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) {
        throw ConnectError("socket: " + SystemErrorText(errno));
    }
    return socket;
}

} // namespace

Socket ListenLocal(const std::filesystem::path& path) {
    const sockaddr_un address = AddressOf(path);
    Socket socket = NewSocket();
    // The socket file is made with its final mode: a chmod after the bind would act on whatever the path
    // names by then. The umask is the process's; this runs at start-up, before other files are made.
    const mode_t before = ::umask(S_IRWXG | S_IRWXO | S_IXUSR);
    // bind makes the file; the umask of 0177 turns mode 0777 into 0600.
    const int bound = ::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::umask(before);
    // Nothing is unlinked here: a file at the path was there before this call.
    if (bound != 0) {
        throw ConnectError(FileFailureText("создать сокет", path, error));
    }
    // From here on the file is this call's own, so a failed listen removes it.
    if (::listen(socket.Fd(), 16) != 0) {
        const int failure = errno;
        ::unlink(path.c_str());
        throw ConnectError(FileFailureText("открыть сокет", path, failure));
    }
    return socket;
}

Socket ConnectLocal(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    // A path too long for a socket's address is reached through its folder, opened first, as the bot binds
    // it.
    UniqueFd folder;
    std::filesystem::path reached = path;
    if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
        folder = UniqueFd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.Valid()) {
            const int error = errno;
            const std::string text = FileFailureText("открыть папку сокета", path.parent_path(), error);
            if (error == ENOENT) {
                throw ConnectRefused(text);
            }
            throw ConnectError(text);
        }
        reached = "/proc/self/fd/" + std::to_string(folder.Fd()) + "/" + path.filename().string();
    }
    const sockaddr_un address = AddressOf(reached);
    Socket socket = NewSocket();
    // Without waiting inside connect(): a listener whose queue is full (a stopped bot, one out of
    // descriptors) is asked again until the patience runs out.
    const int flags = ::fcntl(socket.Fd(), F_GETFL);
    ::fcntl(socket.Fd(), F_SETFL, flags | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (error == EAGAIN) {
            throw ConnectError(path.string() + ": бот не принимает подключения " +
                               std::to_string(std::chrono::ceil<std::chrono::seconds>(patience).count()) +
                               " с (очередь сокета полна)");
        }
        const std::string text = FileFailureText("подключиться к сокету", path, error);
        if (error == ECONNREFUSED || error == ENOENT) {
            throw ConnectRefused(text);
        }
        throw ConnectError(text);
    }
    ::fcntl(socket.Fd(), F_SETFL, flags);
    return socket;
}

bool NobodyListensAt(const std::filesystem::path& path) {
    const sockaddr_un address = AddressOf(path);
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.Valid()) {
        // Without a socket nothing is known, and the answer must not make a live socket file look
        // stale.
        return false;
    }
    int result = 0;
    while ((result = ::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address)) !=
               0 &&
           errno == EINTR) {
    }
    // A full queue of waiting connections (EAGAIN) is a listener too.
    return result != 0 && (errno == ECONNREFUSED || errno == ENOENT);
}

std::optional<LocalPeer> PeerOf(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A short answer is refused, since a User left at 0 would read as root.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return LocalPeer{credentials.uid, credentials.pid};
}

} // namespace velisara
