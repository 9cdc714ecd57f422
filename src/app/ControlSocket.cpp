/*
 * Serves the bot's local control socket: consoles receive the log, and a client can have commands
 * run and ask for the nicks. One thread, Execute, accepts, reads and sends, while commands and
 * notes are posted to the main loop, whose answers come back through Queue. Both sides share the
 * clients and the kept log entries under mutex_. Text is never sent where it arises: it is added
 * to a client's Out, and Wake makes the thread look again. Closing is a mark as well, so that a
 * goodbye can be tried before the client is erased.
 */
#include "app/ControlSocket.h"

#include "app/HomeFolder.h"
#include "core/InputLines.h"
#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {
namespace {

// Bounds what one client can make the bot hold in memory by sending text without a line end.
constexpr std::size_t LongestRequest = 64 * 1024;

// Turns a path into 16 hexadecimal digits, the same for the same bytes, so that the bot and a
// program looking for it arrive at one name. The buffer has one more place for the terminating
// zero.
std::string HashName(const std::filesystem::path& home) {
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const unsigned char byte : home.native()) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Brings different spellings of a folder to one, as the result is compared and hashed. Links are
// resolved where possible, and a trailing slash is dropped: /srv/bot/ has no file name, so its
// parent path /srv/bot is taken. The root has none either and is kept as it is.
std::filesystem::path Normal(const std::filesystem::path& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    std::filesystem::path normal = (error ? path : canonical).lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// Every line of the text, each with the tag in front.
std::string TaggedLines(const char* tag, const std::string& text) {
    // "a\nb" with the tag log gives "log a\nlog b\n". Even an empty text gives one line, so the
    // result is never empty, which Publish relies on.
    std::string lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines += tag;
        lines += ' ';
        lines.append(text, from, end == std::string::npos ? std::string::npos : end - from);
        lines += '\n';
        if (end == std::string::npos) {
            return lines;
        }
        from = end + 1;
    }
}

// Must agree with the number of lines TaggedLines makes of the same text: "a\nb" is 2, and "a\n"
// is 2 as well, the second one empty. The skipping of old lines in Request depends on it.
std::size_t LineCount(const std::string& text) {
    std::size_t lines = 1;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        ++lines;
    }
    return lines;
}

} // namespace

std::filesystem::path ControlSocketPath(const std::filesystem::path& home,
                                        const std::optional<std::filesystem::path>& defaultHome,
                                        const char* runtimeDirectory, const char* xdgRuntimeDir) {
    // The places are tried in order: the service's runtime folder, the user's runtime folder, the
    // home itself. A value that is not an absolute path is passed over. /run/a:/run/b gives
    // /run/a/control.
    if (runtimeDirectory != nullptr && *runtimeDirectory == '/') {
        // systemd may give several folders, separated by colons; the bot's is the first.
        const std::string first =
            std::string(runtimeDirectory).substr(0, std::string(runtimeDirectory).find(':'));
        return std::filesystem::path(first) / "control";
    }
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir == '/') {
        const std::filesystem::path folder = std::filesystem::path(xdgRuntimeDir) / "velisara";
        const std::filesystem::path normal = Normal(home);
        if (defaultHome && Normal(*defaultHome) == normal) {
            return folder / "control";
        }
        // All homes of one user share this folder, so a home other than the default one gets its
        // hash in the name; otherwise two bots would claim the same socket.
        return folder / ("control-" + HashName(normal));
    }
    return home / "control";
}

std::filesystem::path ControlSocketPathOfEnvironment(const std::filesystem::path& home) {
    return ControlSocketPath(home, DefaultDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")),
                             std::getenv("RUNTIME_DIRECTORY"), std::getenv("XDG_RUNTIME_DIR"));
}

ControlServer::ControlServer(MainLoop& loop, std::filesystem::path path, Handlers handlers)
    : loop_(loop), path_(std::move(path)), handlers_(std::move(handlers)) {
    const std::filesystem::path folder = path_.parent_path();
    // Creates the last folder of the path only, open to its owner alone; one that exists already
    // is used as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ConnectError(FileFailureText("создать папку", folder, errno));
    }
    struct stat status {};
    // lstat does not follow links, so a symbolic link at this place counts as something that is
    // not a socket and is left alone.
    if (::lstat(path_.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            throw ConnectError(path_.string() + ": там уже есть файл, и это не сокет");
        }
        // The home's lock is held: a socket here was left by a bot that was killed.
        ::unlink(path_.c_str());
    }
    listener_ = ListenLocal(path_);
    output_ = Socket(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!output_.Valid()) {
        // Saved first, because unlink may change errno. The socket file is removed by hand, as the
        // destructor does not run when a constructor throws.
        const int error = errno;
        ::unlink(path_.c_str());
        throw ConnectError("eventfd: " + SystemErrorText(error));
    }
    // Started last, when the listener and the event that Execute polls are ready.
    thread_ = std::thread([this] { Execute(); });
}

ControlServer::~ControlServer() {
    // The thread has to end before the clients are touched here, since it uses them too. Each
    // client then gets one attempt at a goodbye that does not wait, so a stuck one cannot hold up
    // the end of the program.
    stop_.Raise();
    thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, client] : clients_) {
        client.Out += "bye Бот завершает работу\n";
        Flush(client);
    }
    clients_.clear();
    ::unlink(path_.c_str());
}

// Makes poll in Execute return, so that it sees the new Out. A failed write can be ignored: the
// event does not block, and when its counter is full it is readable anyway.
void ControlServer::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(output_.Fd(), &one, sizeof one);
}

void ControlServer::Publish(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The entries are kept as they come; only a console that attaches has them made into its lines.
    const std::size_t count = LineCount(text);
    shownLines_ += count;
    shown_.emplace_back(text, count);
    // Drops the oldest entry only while the rest still hold ShownLines lines. If that were 100,
    // entries of 30, 60 and 50 lines would lose the first (110 remain) but not the second (50
    // would remain).
    while (shown_.size() > 1 && shownLines_ - shown_.front().second >= ShownLines) {
        shownLines_ -= shown_.front().second;
        shown_.pop_front();
    }
    std::string lines;
    bool queued = false;
    for (auto& [id, client] : clients_) {
        if (client.What != Kind::Console || client.Closing) {
            continue;
        }
        // Made for the first console that needs it and reused for the others; without consoles no
        // tagging is done.
        if (lines.empty()) {
            lines = TaggedLines("log", text);
        }
        if (client.Out.size() + lines.size() > ConsoleBacklogBytes) {
            // The start of the waiting bytes may be on its way already: the goodbye starts a line of its own.
            client.Out = "\nbye Консоль отключена: она не успевала читать журнал\n";
            client.Closing = true;
            loop_.Post([this, pid = client.Pid] {
                handlers_.Note("Консоль (процесс " + std::to_string(pid) +
                               ") отключена: она не успевала читать журнал, и он не ждёт её");
            });
        } else {
            client.Out += lines;
        }
        queued = true;
    }
    if (queued) {
        Wake();
    }
}

// The caller must hold mutex_. An answer for a client that has gone or is closing is dropped.
void ControlServer::Queue(int id, const std::string& text) {
    const auto found = clients_.find(id);
    if (found != clients_.end() && !found->second.Closing) {
        found->second.Out += text;
        Wake();
    }
}

void ControlServer::Close(Client& client, const std::string& why) {
    client.Out += "bye " + why + "\n";
    client.Closing = true;
}

// Sends as much as the socket takes. True means that the client is still usable, even if bytes
// remain in Out for a later POLLOUT; false means that the connection failed. MSG_NOSIGNAL turns a
// vanished reader into an error instead of a SIGPIPE.
bool ControlServer::Flush(Client& client) {
    while (!client.Out.empty()) {
        const ssize_t sent =
            ::send(client.Connection.Fd(), client.Out.data(), client.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        client.Out.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

void ControlServer::Accept() {
    Socket connection(::accept4(listener_.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.Valid()) {
        return;
    }
    const auto peer = PeerOf(connection.Fd());
    Client client;
    client.Connection = std::move(connection);
    client.Pid = peer ? peer->Process : 0;
    // A peer that cannot be identified is refused like a foreign one. The client was not added to
    // clients_, so its goodbye gets its one attempt right here.
    if (!peer || (peer->User != ::geteuid() && peer->User != 0)) {
        // The socket's mode keeps other users out already; this holds where the mode cannot (a folder or
        // a socket made by someone else).
        Close(client, "Доступ запрещён: управлять ботом может только его пользователь и root");
        Flush(client);
        loop_.Post([this, peer] {
            handlers_.Note("Отказано в управлении ботом: пользователь " +
                           (peer ? std::to_string(peer->User) : std::string("неизвестен")) + ", процесс " +
                           (peer ? std::to_string(peer->Process) : std::string("?")));
        });
        return;
    }
    if (clients_.size() >= MaxClients) {
        Close(client, "Слишком много подключений к боту (" + std::to_string(MaxClients) + ")");
        Flush(client);
        return;
    }
    // Numbers are not reused, so a late answer cannot reach a newer client.
    clients_.emplace(nextId_++, std::move(client));
}

bool ControlServer::Receive(int id, Client& client) {
    char chunk[4096];
    const ssize_t got = ::recv(client.Connection.Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0) {
        // Having nothing to read at the moment, or being interrupted, is no reason to drop the
        // client.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (got == 0) {
        if (client.What == Kind::Console) {
            loop_.Post([this, pid = client.Pid] {
                handlers_.Note("Консоль (процесс " + std::to_string(pid) + ") отключилась");
            });
        }
        return false;
    }
    client.In.append(chunk, static_cast<std::size_t>(got));
    TakeCompleteLines(client.In, [&](std::string line) {
        Request(id, client, line);
        return !client.Closing;
    });
    // Tested after the complete lines are taken out, so it measures the unfinished rest. The
    // result is still true, as false would make Execute erase the client before its goodbye is
    // sent.
    if (client.In.size() > LongestRequest) {
        Close(client, "Строка длиннее 64 КБ");
    }
    return true;
}

void ControlServer::Request(int id, Client& client, const std::string& line) {
    if (client.What == Kind::Unknown) {
        if (line == "console") {
            client.What = Kind::Console;
            // The last ShownLines lines of the kept entries.
            std::string lines;
            for (const auto& [shown, count] : shown_) {
                lines += TaggedLines("log", shown);
            }
            // The kept entries may hold more than ShownLines lines, so the excess is skipped from
            // the front. With 110 lines kept and a limit of 100, the search passes 10 line ends
            // and from points at the eleventh line.
            std::size_t from = 0;
            for (std::size_t extra = shownLines_ > ShownLines ? shownLines_ - ShownLines : 0; extra > 0;
                 --extra) {
                from = lines.find('\n', from) + 1;
            }
            client.Out.append(lines, from);
            loop_.Post([this, pid = client.Pid] {
                handlers_.Note("Консоль (процесс " + std::to_string(pid) + ") подключилась");
            });
        } else if (line == "command") {
            client.What = Kind::Command;
        } else {
            Close(client, "Это сокет управления ботом; начните с «console» или «command»");
        }
        return;
    }
    if (line.rfind("run ", 0) == 0) {
        // Carries the client's number and not a reference, since the client may be gone by the
        // time the loop gets here. mutex_ is taken only after Run returns: Publish locks it too,
        // so a command that writes to the log would otherwise wait for itself.
        loop_.Post([this, id, typed = line.substr(4)] {
            const CommandAnswer answer = handlers_.Run(typed);
            std::string reply = answer.Text.empty() ? std::string() : TaggedLines("answer", answer.Text);
            reply += answer.Done ? "done\n" : "refused\n";
            const std::lock_guard<std::mutex> lock(mutex_);
            Queue(id, reply);
        });
    } else if (line == "nicks") {
        loop_.Post([this, id] {
            std::string reply = "nicks ";
            const std::vector<std::string> nicks = handlers_.Nicks();
            for (std::size_t i = 0; i < nicks.size(); ++i) {
                reply += (i > 0 ? "\t" : "") + nicks[i];
            }
            reply += '\n';
            const std::lock_guard<std::mutex> lock(mutex_);
            Queue(id, reply);
        });
    } else {
        Close(client, "Непонятный запрос: " + line.substr(0, 80));
    }
}

void ControlServer::Execute() {
    std::vector<pollfd> entries;
    std::vector<int> ids;
    for (;;) {
        // Rebuilt for every round: three fixed descriptors, then the clients, so that ids[i]
        // belongs to entries[3 + i]. POLLOUT is asked for only when something waits, or poll would
        // return at once each time.
        entries.assign({{stop_.Fd(), POLLIN, 0}, {output_.Fd(), POLLIN, 0}, {listener_.Fd(), POLLIN, 0}});
        ids.clear();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [id, client] : clients_) {
                const short events = static_cast<short>(POLLIN | (client.Out.empty() ? 0 : POLLOUT));
                entries.push_back({client.Connection.Fd(), events, 0});
                ids.push_back(id);
            }
        }
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            continue;
        }
        if (entries[0].revents != 0) {
            return;
        }
        if (entries[1].revents != 0) {
            std::uint64_t count = 0;
            // Resets the event. This comes before the clients are looked at, so text queued later
            // wakes the next poll.
            [[maybe_unused]] const ssize_t got = ::read(output_.Fd(), &count, sizeof count);
        }
        // Not held during poll, so the loop can publish and queue while this thread waits.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (entries[2].revents != 0) {
            Accept();
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Always found: clients are erased on this thread only, and Publish merely marks them.
            // Those accepted just above are not in ids and are reached by the second loop.
            const auto found = clients_.find(ids[i]);
            Client& client = found->second;
            bool alive = true;
            if ((entries[3 + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !client.Closing) {
                alive = Receive(ids[i], client);
            }
            alive = alive && Flush(client);
            // A closing client gets one try at its goodbye: one that does not read must not keep its place.
            if (!alive || client.Closing) {
                clients_.erase(found);
            }
        }
        // What the loop queued meanwhile for clients that were not in this poll goes out now.
        for (auto& [id, client] : clients_) {
            if (!Flush(client) || client.Closing) {
                client.Closing = true;
            }
        }
        std::erase_if(clients_, [](const auto& entry) { return entry.second.Closing; });
    }
}

} // namespace velisara
