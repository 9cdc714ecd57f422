// ichat-relay: a small chat server on 127.0.0.1 for tests, demos and trying the bot by hand.
//
// Clients send packets in the form "N 0x00 sender 0x00 FORWARD 0x00 receiver 0x00 cipher". The relay learns
// each client's computer-name text from the sender field and forwards the packet as "N 0x00 sender 0x00
// cipher": receiver "*" to every connected client including the sender, any other receiver to the clients
// with that computer-name text. A client that sends a broken frame is dropped.
#include "core/FileError.h"
#include "core/Version.h"
#include "net/TcpSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using velisara::Socket;

// Limits the whole frame, length digits and first zero byte included, not just the N bytes after
// them.
constexpr std::size_t MaxPacket = 65384;
constexpr std::size_t MaxPendingOutput = 8 * 1024 * 1024;

// Clients live in a std::list, so references to them stay valid while others are added or removed.
// Setting dropped only marks a client; Run removes it, and the socket with it, at the end of the
// round.
struct Client {
    Socket socket;
    std::string input;
    std::string output;
    // Overwritten by every packet the client sends, so the latest sender field counts. Several
    // clients may hold the same text, and each of them then gets the packets addressed to it.
    std::string compName;
    bool dropped = false;
};

enum class Frame { Incomplete, Complete, Broken };

// Cuts the first packet off input. On Complete, sender, receiver and cipher are views into input that stay
// valid until input changes; length is the packet's size.
Frame NextPacket(std::string_view input, std::size_t& length, std::string_view& sender,
                 std::string_view& receiver, std::string_view& cipher) {
    // The search starts at 1 so that a leading zero byte ends up in digits and fails the check
    // below as Broken. With no zero byte yet, digits is the whole input, so a half-received length
    // such as "12" is Incomplete.
    const std::size_t zero = input.find('\0', 1);
    const std::string_view digits = input.substr(0, zero);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return digits.empty() && zero == std::string_view::npos ? Frame::Incomplete : Frame::Broken;
    }
    // Checked before the zero byte is looked at, so an endless run of digits is cut off early and
    // stoul gets at most five.
    if (digits.size() > 5) {
        return Frame::Broken;
    }
    if (zero == std::string_view::npos) {
        return Frame::Incomplete;
    }
    const std::size_t n = std::stoul(std::string(digits));
    // For "16", zero, "ann", zero, "FORWARD", zero, "*", zero, "hi", the body is 3+1+7+1+1+1+2 =
    // 16 bytes and length is 2+1+16 = 19.
    length = digits.size() + 1 + n;
    // Comes before the wait for more bytes, so an oversized frame is refused on its header alone
    // and its body is never collected.
    if (length > MaxPacket) {
        return Frame::Broken;
    }
    if (input.size() < length) {
        return Frame::Incomplete;
    }
    std::string_view rest = input.substr(zero + 1, n);
    std::string_view pieces[3];
    // Only the first three zero bytes separate fields. What remains is the cipher, which may be
    // empty or hold zero bytes itself.
    for (auto& piece : pieces) {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) {
            return Frame::Broken;
        }
        piece = rest.substr(0, end);
        rest.remove_prefix(end + 1);
    }
    if (pieces[1] != "FORWARD") {
        return Frame::Broken;
    }
    sender = pieces[0];
    receiver = pieces[2];
    cipher = rest;
    return Frame::Complete;
}

void Queue(Client& client, const std::string& packet) {
    if (client.dropped) {
        return;
    }
    client.output += packet;
    if (client.output.size() > MaxPendingOutput) {
        client.dropped = true; // it does not read what it is sent
    }
}

void Flush(Client& client) {
    while (!client.dropped && !client.output.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole relay.
        const ssize_t sent = ::send(client.socket.Fd(), client.output.data(), client.output.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A full socket buffer is no failure: the unsent bytes stay in output, and Run then
            // polls for POLLOUT.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                client.dropped = true;
            }
            return;
        }
        client.output.erase(0, static_cast<std::size_t>(sent));
    }
}

// Does one recv per call, then handles each complete packet in the buffer. Bytes left in the
// socket make the next poll return at once, so one busy client can't hold up the others.
void ReadFrom(Client& client, std::list<Client>& clients) {
    char chunk[65536];
    const ssize_t got = ::recv(client.socket.Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        client.dropped = true;
        return;
    }
    if (got < 0) {
        return;
    }
    client.input.append(chunk, static_cast<std::size_t>(got));
    for (;;) {
        std::size_t length = 0;
        std::string_view sender, receiver, cipher;
        const Frame frame = NextPacket(client.input, length, sender, receiver, cipher);
        if (frame == Frame::Broken) {
            client.dropped = true;
            return;
        }
        if (frame == Frame::Incomplete) {
            return;
        }
        // Set before the loop over clients, so a sender that addresses its own name gets the
        // packet back even if it is its first.
        client.compName = std::string(sender);
        // N is counted anew because FORWARD and the receiver are gone: sender "ann" and cipher
        // "hi" give a 6-byte rest, sent as "6", zero, "ann", zero, "hi".
        const std::string rest = std::string(sender) + '\0' + std::string(cipher);
        const std::string forwarded = std::to_string(rest.size()) + '\0' + rest;
        const std::string to(receiver);
        for (Client& other : clients) {
            if (to == "*" || other.compName == to) {
                Queue(other, forwarded);
            }
        }
        // Must come last, since sender, receiver and cipher point into input.
        client.input.erase(0, length);
    }
}

int Run(int port) {
    Socket listener = velisara::ListenTcp("127.0.0.1", port);
    std::printf("ichat-relay: слушает 127.0.0.1:%d\n", velisara::LocalPort(listener));
    // When stdout is a pipe it is buffered, so without the flush a test waiting to read the port
    // would see nothing.
    std::fflush(stdout);

    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    // The signals must be blocked to arrive through signalfd; otherwise their default action would
    // kill the process.
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    Socket signals(::signalfd(-1, &quit, SFD_CLOEXEC));

    std::list<Client> clients;
    for (;;) {
        // Rebuilt each round in a fixed order: listener, signals, then the clients in list order.
        // The read loop below relies on it, starting at index 2.
        std::vector<pollfd> entries = {{listener.Fd(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        for (const Client& client : clients) {
            // POLLOUT is asked for only while output is waiting, as an idle socket is nearly
            // always writable and poll would spin.
            entries.push_back(
                {client.socket.Fd(), static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "ichat-relay: ожидание событий не удалось: %s\n",
                         velisara::SystemErrorText(errno).c_str());
            return 1;
        }
        if (entries[1].revents) {
            return 0;
        }
        std::size_t index = 2;
        for (Client& client : clients) {
            const short events = entries[index++].revents;
            // Hang-ups and errors also go to ReadFrom, where recv reports them and marks the
            // client dropped.
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                ReadFrom(client, clients);
            }
        }
        // Runs after all the reads, because a later client's packet may be queued for an earlier
        // one.
        for (Client& client : clients) {
            Flush(client);
        }
        // Removing clients any earlier would upset the loops and the pairing with entries. New
        // connections are added after this for the same reason.
        clients.remove_if([](const Client& client) { return client.dropped; });
        if (entries[0].revents & POLLIN) {
            Socket accepted(::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (accepted.Valid()) {
                // Packets go out as soon as they are forwarded, not held back for the last one's ACK.
                const int on = 1;
                ::setsockopt(accepted.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                clients.push_back(Client{std::move(accepted), {}, {}, {}, false});
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    int port = 6666;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::puts("использование: ichat-relay [--port N] [--version]\n"
                      "Сервер чата на 127.0.0.1 (порт 6666, если не указан; 0 — свободный порт, который он "
                      "называет).");
            return 0;
        }
        if (argument == "--version" || argument == "-V") {
            std::printf("ichat-relay (Velisara) %s\n", velisara::VersionNumber);
            return 0;
        }
        if (argument == "--port" && i + 1 < argc) {
            try {
                port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                // Text that is no number, or one too big for int, joins the range error below; i
                // already points at the value, so the message shows it.
                port = -1;
            }
            if (port < 0 || port > 65535) {
                std::fprintf(stderr, "ichat-relay: неверный порт %s: нужно число от 0 до 65535\n", argv[i]);
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "ichat-relay: неизвестный ключ %s (--help — справка)\n", argument.c_str());
        return 2;
    }
    try {
        return Run(port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ichat-relay: %s\n", error.what());
        return 1;
    }
}
