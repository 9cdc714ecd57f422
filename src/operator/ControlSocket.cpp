#include "operator/ControlSocket.h"

#include "app/HomeFolder.h"
#include "chat/BotLog.h"
#include "chat/HomeFiles.h"
#include "core/Cp1251.h"
#include "core/InputLines.h"
#include "core/TerminalText.h"
#include "core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {
namespace {

// Limits one unfinished line. Reading stops once a buffer is over it, and a read adds at most 4096
// bytes, so a client's input holds no more than 65536 + 4096 = 69632 bytes.
constexpr std::size_t LongestRequest = 64 * 1024;

// The hash has no per-process seed, so the same path gives the same name in every process. Leading
// zeros are kept: always 16 hex digits, which with the final zero fill the 17 bytes.
std::string HashName(const std::filesystem::path& home) {
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const unsigned char byte : home.native()) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Brings different spellings of a folder to one form, so that they compare equal and hash alike:
// links in the existing part are resolved, and "/srv/bot/" becomes "/srv/bot". When resolving
// fails, the path is only tidied as text.
std::filesystem::path Normal(const std::filesystem::path& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    std::filesystem::path normal = (error ? path : canonical).lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// Every line of the text, each with the tag in front.
std::string TaggedLines(const char* tag, const std::string& text) {
    std::string lines;
    std::size_t from = 0;
    // With the tag "log", "a\nb" becomes "log a\nlog b\n". Empty text still gives one line, and a
    // newline at the end gives one more empty tagged line; LineCount must agree with this.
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

// Counts the lines TaggedLines makes of the same text: one more than its newlines, so 1 for empty
// text and 2 for "a\nb". Trimming the kept log depends on the two agreeing.
std::size_t LineCount(const std::string& text) {
    std::size_t lines = 1;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        ++lines;
    }
    return lines;
}

} // namespace

// The first choice that fits wins: the runtime directory, then the user's runtime folder, then the
// home itself. A null, empty or relative value is passed over. The result depends on the
// environment, so a process with other values arrives at another path.
std::filesystem::path ControlSocketPath(const std::filesystem::path& home,
                                        const std::optional<std::filesystem::path>& defaultHome,
                                        const char* runtimeDirectory, const char* xdgRuntimeDir) {
    if (runtimeDirectory != nullptr && *runtimeDirectory == '/') {
        // systemd may give several folders, separated by colons; the bot's is the first.
        const std::string first =
            std::string(runtimeDirectory).substr(0, std::string(runtimeDirectory).find(':'));
        return std::filesystem::path(first) / "control";
    }
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir == '/') {
        const std::filesystem::path folder = std::filesystem::path(xdgRuntimeDir) / "velisara";
        const std::filesystem::path normal = Normal(home);
        // The default home gets the plain name. Any other home gets a name with its hash, so that
        // bots with different homes can share this folder.
        if (defaultHome && Normal(*defaultHome) == normal) {
            return folder / "control";
        }
        return folder / ("control-" + HashName(normal));
    }
    // The home may be open to others: the socket has a folder of its own there.
    return home / ControlFolderName / "control";
}

std::filesystem::path ControlSocketPathOfEnvironment(const std::filesystem::path& home) {
    return ControlSocketPath(home, DefaultDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")),
                             std::getenv("RUNTIME_DIRECTORY"), std::getenv("XDG_RUNTIME_DIR"));
}

namespace {

std::string Quoted(const std::filesystem::path& path) {
    return "«" + path.lexically_normal().string() + "»";
}

// The socket's folder, checked and held open: a real folder of the bot's user that nobody else may enter.
// note tells when its mode had to be narrowed.
UniqueFd OpenPrivateFolder(const std::filesystem::path& folder, std::string& note) {
    // Only the last folder of the path is made; its parent must exist. A folder that is there
    // already is accepted here, because the checks below apply to it just the same.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ConnectError(FileFailureText("создать папку", folder, errno));
    }
    // O_NOFOLLOW keeps a link in the last place from being followed. From here on the owner and
    // the mode are checked through this descriptor, so renaming the path cannot swap in another
    // folder between the checks.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        // Saved first, because lstat may overwrite errno. The lstat is only there to give a link a
        // clearer message.
        const int error = errno;
        struct stat link {};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            throw ConnectError("папка сокета " + Quoted(folder) +
                               " — символическая ссылка, а не папка: сокет там не открыт");
        }
        throw ConnectError(FileFailureText("открыть папку сокета", folder, error));
    }
    struct stat status {};
    if (::fstat(fd.Fd(), &status) != 0) {
        throw ConnectError(FileFailureText("узнать владельца папки", folder, errno));
    }
    // The owner is checked as well as the mode, since another owner could open the folder to
    // others again at any time.
    if (status.st_uid != ::geteuid()) {
        throw ConnectError("папка сокета " + Quoted(folder) + " принадлежит другому пользователю (uid " +
                           std::to_string(status.st_uid) + "): сокет там не открыт");
    }
    // Any permission bit of the group or others counts: 0755 leaves 0055 here, so the folder is
    // set to 0700 and the note names the old 0755.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (::fchmod(fd.Fd(), S_IRWXU) != 0) {
            throw ConnectError(FileFailureText("закрыть для других папку", folder, errno));
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        note = "Папка сокета " + Quoted(folder) + " была открыта другим (права " + mode +
               "): теперь она только для пользователя бота";
    }
    return fd;
}

// The name by which a file of the held folder is reached whatever its path comes to name meanwhile.
std::filesystem::path ThroughFolder(const Socket& folder, const std::filesystem::path& path) {
    // Gives a name such as /proc/self/fd/7/control, for calls that take a path and not a folder
    // descriptor. Where /proc is not available, the ordinary path is used.
    const std::filesystem::path open = "/proc/self/fd/" + std::to_string(folder.Fd());
    std::error_code error;
    return std::filesystem::is_directory(open, error) ? open / path.filename() : path;
}

} // namespace

ControlServer::ControlServer(MainLoop& loop, std::filesystem::path path, Handlers handlers)
    : loop_(loop), path_(std::move(path)), handlers_(std::move(handlers)), name_(path_.filename()) {
    std::string folderNote;
    folder_ = OpenPrivateFolder(path_.parent_path(), folderNote);
    if (!folderNote.empty()) {
        loop_.Post([this, folderNote] { handlers_.Note(folderNote); });
    }
    const std::filesystem::path reached = ThroughFolder(folder_, path_);
    struct stat status {};
    if (::fstatat(folder_.Fd(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            throw ConnectError(path_.string() + ": там уже есть " +
                               (S_ISDIR(status.st_mode) ? std::string("папка") : std::string("файл")) +
                               ", и это не сокет");
        }
        // The home's lock is held, so no bot of this home listens there: a socket that refuses was left by
        // one that was killed. One that answers belongs to another program.
        if (!NobodyListensAt(reached)) {
            throw ConnectError(path_.string() +
                               ": на этом сокете отвечает другая программа, он оставлен ей; бот работает "
                               "без сокета управления");
        }
        ::unlinkat(folder_.Fd(), name_.c_str(), 0);
    }
    listener_ = ListenLocal(reached);
    if (::fstatat(folder_.Fd(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        inode_ = status.st_ino;
    }
    loop_.Watch(listener_.Fd(), MainLoop::Readable, [this](unsigned) { Accept(); });
}

ControlServer::~ControlServer() {
    loop_.Unwatch(listener_.Fd());
    if (acceptAgain_ != 0) {
        loop_.StopTimer(acceptAgain_);
    }
    for (auto& [id, client] : clients_) {
        if (!client.Closing) {
            client.Out += "bye Бот завершает работу\n";
        }
        Flush(client);
        loop_.Unwatch(client.Connection.Fd());
        if (client.Deadline != 0) {
            loop_.StopTimer(client.Deadline);
        }
    }
    clients_.clear();
    // Only the socket this server made: whatever replaced it meanwhile is left alone.
    struct stat status {};
    if (::fstatat(folder_.Fd(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(status.st_mode) && status.st_ino == inode_) {
        ::unlinkat(folder_.Fd(), name_.c_str(), 0);
    }
}

// Posts a note at most once a minute for each pair of last and held. If one is posted at 0 s,
// those at 10 s and 20 s are only counted, and one at 70 s is posted with the 2 held ones
// mentioned. An unset last means nothing was posted yet, so the first note goes out at once.
void ControlServer::RareNote(Clock::time_point& last, std::size_t& held, const std::string& note) {
    const auto now = Clock::now();
    if (last != Clock::time_point{} && now - last < std::chrono::minutes(1)) {
        ++held;
        return;
    }
    const std::string text =
        note + (held > 0 ? " (и ещё " + std::to_string(held) + " раз за минуту до того)" : std::string());
    last = now;
    held = 0;
    loop_.Post([this, text] { handlers_.Note(text); });
}

namespace {

// Where a UTF-8 text may be cut at most at bytes: not inside a character.
std::size_t CutAtCharacter(const std::string& text, std::size_t bytes) {
    std::size_t cut = std::min(bytes, text.size());
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

} // namespace

bool ControlServer::Add(int id, Client& client, const std::string& text) {
    if (client.Closing) {
        return false;
    }
    if (client.Out.size() + text.size() <= ClientBacklogBytes) {
        client.Out += text;
        return true;
    }
    // The start of the waiting bytes may be on its way already: the goodbye starts a line of its own.
    const bool console = client.What == Kind::Console;
    client.Out = console ? "\nbye Консоль отключена: она не успевала читать журнал\n"
                         : "\nbye Клиент отключён: он не забирал ответы бота\n";
    client.Closing = true;
    SetDeadline(id, client, GoodbyeTime);
    loop_.Post([this, console, pid = client.Pid] {
        handlers_.Note(console ? "Консоль (процесс " + std::to_string(pid) +
                                     ") отключена: она не успевала читать журнал, и он не ждёт её"
                               : "Клиент управления (процесс " + std::to_string(pid) +
                                     ") отключён: он не забирал ответы, а они копились");
    });
    return false;
}

void ControlServer::Publish(const std::string& text) {
    // The entries are kept as they come; only a console that attaches has them made into its lines.
    const std::size_t count = LineCount(text);
    shownLines_ += count;
    shown_.emplace_back(text, count);
    while (shown_.size() > 1 && shownLines_ - shown_.front().second >= ShownLines) {
        shownLines_ -= shown_.front().second;
        shown_.pop_front();
    }
    std::string lines;
    std::vector<int> told;
    for (auto& [id, client] : clients_) {
        if (client.What != Kind::Console || client.Closing) {
            continue;
        }
        if (lines.empty()) {
            lines = TaggedLines("log", text);
        }
        Add(id, client, lines);
        told.push_back(id);
    }
    for (const int id : told) {
        Settle(id);
    }
}

void ControlServer::Answer(int id, const std::string& text) {
    const auto found = clients_.find(id);
    if (found == clients_.end() || found->second.Closing) {
        return;
    }
    Client& client = found->second;
    client.Busy = false;
    if (Add(id, client, text)) {
        TakeRequests(id, client);
    }
    Settle(id);
}

void ControlServer::Close(int id, Client& client, const std::string& why) {
    client.Out += "bye " + why + "\n";
    client.Closing = true;
    SetDeadline(id, client, GoodbyeTime);
}

void ControlServer::SetDeadline(int id, Client& client, std::chrono::seconds after) {
    if (client.Deadline != 0) {
        loop_.StopTimer(client.Deadline);
    }
    client.Deadline = loop_.StartTimer(after, false, [this, id] { DeadlinePassed(id); });
}

void ControlServer::DeadlinePassed(int id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    Client& client = found->second;
    client.Deadline = 0;
    if (client.Closing) {
        Erase(id); // it did not take its goodbye in time
        return;
    }
    if (client.What == Kind::Unknown) {
        Close(id, client,
              "Клиент не назвался за " + std::to_string(IdentifyTime.count()) +
                  " с: начните с «console» или «command»");
        Settle(id);
    }
}

void ControlServer::Erase(int id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    loop_.Unwatch(found->second.Connection.Fd());
    if (found->second.Deadline != 0) {
        loop_.StopTimer(found->second.Deadline);
    }
    clients_.erase(found);
}

// Sends what the socket takes now. True means all was sent or the socket is full, with the rest
// left for the next POLLOUT; false means the connection is broken. MSG_NOSIGNAL turns a vanished
// peer into an error instead of a SIGPIPE, which would by default end the process.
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

void ControlServer::Settle(int id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    Client& client = found->second;
    if (!Flush(client) || (client.Closing && client.Out.empty())) {
        Erase(id);
        return;
    }
    // A client is read only while its input can still be taken: one request at a time, so that one that
    // sends without reading fills its own socket, not the bot.
    const bool reading = !client.Closing && !client.InputEnded && client.In.size() <= LongestRequest;
    loop_.ChangeWatch(client.Connection.Fd(),
                      (reading ? MainLoop::Readable : 0u) | (client.Out.empty() ? 0u : MainLoop::Writable));
}

void ControlServer::Accept() {
    Socket connection(::accept4(listener_.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.Valid()) {
        const int error = errno;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // The waiting connection stays in the queue: it is taken once descriptors are back, and until
            // then the listener is not watched (it would be ready at once, again and again).
            loop_.ChangeWatch(listener_.Fd(), 0);
            acceptAgain_ = loop_.StartTimer(std::chrono::seconds(1), false, [this] {
                acceptAgain_ = 0;
                loop_.ChangeWatch(listener_.Fd(), MainLoop::Readable);
            });
            RareNote(lastShortage_, heldShortages_,
                     "Сокет управления: не хватает дескрипторов файлов (" + SystemErrorText(error) +
                         "), новые подключения ждут");
        }
        return;
    }
    const auto peer = PeerOf(connection.Fd());
    const int id = nextId_++;
    Client& client = clients_[id];
    client.Connection = std::move(connection);
    client.Pid = peer ? peer->Process : 0;
    loop_.Watch(client.Connection.Fd(), MainLoop::Readable, [this, id](unsigned ready) { Ready(id, ready); });
    if (!peer || (peer->User != ::geteuid() && peer->User != 0)) {
        // The socket's mode keeps other users out already; this holds where the mode cannot (a folder or
        // a socket made by someone else).
        Close(id, client, "Доступ запрещён: управлять ботом может только его пользователь и root");
        Flush(client);
        Erase(id); // told why, and no more
        // Once a minute at most, with how many were refused meanwhile: 2,000 refusals are one line.
        RareNote(lastForeign_, heldForeign_,
                 "Отказано в управлении ботом: пользователь " +
                     (peer ? std::to_string(peer->User) : std::string("неизвестен")) + ", процесс " +
                     (peer ? std::to_string(peer->Process) : std::string("?")));
        return;
    }
    const auto open = static_cast<std::size_t>(std::count_if(
        clients_.begin(), clients_.end(), [](const auto& entry) { return !entry.second.Closing; }));
    if (open > MaxClients) {
        RareNote(lastRefusal_, heldRefusals_,
                 "Отказано в подключении к боту (процесс " + std::to_string(client.Pid) + "): уже " +
                     std::to_string(MaxClients) + " подключений");
        if (clients_.size() > 2 * MaxClients) {
            Erase(id); // those being refused have the rest of the room; this one is closed without a word
            return;
        }
        // Kept until it has read the goodbye, so that it learns why.
        Close(id, client, "Слишком много подключений к боту (" + std::to_string(MaxClients) + ")");
        Settle(id);
        return;
    }
    SetDeadline(id, client, IdentifyTime);
}

void ControlServer::Ready(int id, unsigned ready) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    Client& client = found->second;
    if ((ready & MainLoop::Readable) != 0 && !Receive(id, client)) {
        Erase(id);
        return;
    }
    Settle(id);
}

// False only for a real error, upon which Execute erases the client. At most one chunk is read per
// turn, so a busy sender does not hold up the others.
bool ControlServer::Receive(int id, Client& client) {
    char chunk[4096];
    const ssize_t got = ::recv(client.Connection.Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    // Zero bytes mean the end of input, not a failure. Setting InputEnded also stops the watch for
    // POLLIN, which would otherwise be ready on every turn.
    if (got == 0) {
        // The client has sent everything (perhaps it only closed its side): what it asked is answered
        // first.
        client.InputEnded = true;
        if (client.What == Kind::Console) {
            loop_.Post([this, pid = client.Pid] {
                handlers_.Note("Консоль (процесс " + std::to_string(pid) + ") отключилась");
            });
        }
    } else {
        client.In.append(chunk, static_cast<std::size_t>(got));
    }
    TakeRequests(id, client);
    return true;
}

void ControlServer::TakeRequests(int id, Client& client) {
    while (!client.Busy && !client.Closing) {
        const std::size_t end = client.In.find('\n');
        if (end == std::string::npos) {
            break;
        }
        std::string line = client.In.substr(0, end);
        client.In.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        Request(id, client, line);
    }
    if (client.Closing || client.Busy) {
        return;
    }
    if (client.In.size() > LongestRequest) {
        Close(id, client, "Строка длиннее 64 КБ");
    } else if (client.InputEnded) {
        client.Closing = true;
        SetDeadline(id, client, GoodbyeTime);
    }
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
            std::size_t from = 0;
            for (std::size_t extra = shownLines_ > ShownLines ? shownLines_ - ShownLines : 0; extra > 0;
                 --extra) {
                from = lines.find('\n', from) + 1;
            }
            // Within half the client's bound, the newest kept: the lines a console is shown count against its
            // bound as everything it is sent does, and leave it room to read on.
            while (lines.size() - from > ClientBacklogBytes / 2) {
                from = lines.find('\n', from) + 1;
            }
            Add(id, client, lines.substr(from));
            loop_.Post([this, pid = client.Pid] {
                handlers_.Note("Консоль (процесс " + std::to_string(pid) + ") подключилась");
            });
        } else if (line == "command") {
            client.What = Kind::Command;
        } else {
            Close(id, client, "Это сокет управления ботом; начните с «console» или «command»");
            return;
        }
        if (client.Deadline != 0) {
            loop_.StopTimer(client.Deadline); // it has said what it is
            client.Deadline = 0;
        }
        return;
    }
    // A request runs as a task of its own, after the read that brought it: what it does (a log line for
    // every console, a quit) then never runs within the handling of this client.
    if (line.rfind("run ", 0) == 0) {
        client.Busy = true;
        loop_.Post([this, id, typed = line.substr(4)] {
            const CommandAnswer answer = handlers_.Run(typed);
            // An answer is cut to what a client that reads always takes.
            std::string text = answer.Text;
            if (text.size() > LongestAnswer) {
                const std::size_t cut = CutAtCharacter(text, LongestAnswer);
                text = text.substr(0, cut) + "… (ещё " + std::to_string(answer.Text.size() - cut) +
                       " байт не вошло)";
            }
            std::string reply = text.empty() ? std::string() : TaggedLines("answer", text);
            reply += answer.Done ? "done\n" : "refused\n";
            Answer(id, reply);
        });
    } else if (line == "nicks") {
        client.Busy = true;
        loop_.Post([this, id] {
            // As many as the answer holds: a nick that would not fit is left out.
            std::string reply = "nicks ";
            bool first = true;
            for (const std::string& nick : handlers_.Nicks()) {
                if (reply.size() + 1 + nick.size() + 1 > LongestAnswer) {
                    continue;
                }
                reply += (first ? "" : "\t") + nick;
                first = false;
            }
            reply += '\n';
            Answer(id, reply);
        });
    } else {
        // What it sent is shown cleaned of control bytes, and cut where a character ends.
        const std::string shown = WithoutTerminalControls(line.substr(0, CutAtCharacter(line, 80)));
        Close(id, client, "Непонятный запрос: " + shown);
    }
}

ControlChannel StartControlChannel(MainLoop& loop, OperatorInterface& app, HomeLock& lock,
                                   const std::filesystem::path& home) {
    ControlChannel channel;
    try {
        channel.Server = std::make_unique<ControlServer>(
            loop, ControlSocketPathOfEnvironment(home),
            ControlServer::Handlers{
                [&app](const std::string& line) { return RunOperatorLine(app, line); },
                [&app] { return ChatNicks(app); },
                [&app](const std::string& note) { app.Note(ChatText::FromUtf8(note), LogKind::Event); }});
        lock.Record(channel.Server->Path());
        channel.Note =
            "Управление: velisarad --console или --command (сокет " + channel.Server->Path().string() + ")";
    } catch (const std::exception& failure) {
        // The bot is still of use without its socket: it runs on, and says why it cannot be reached.
        channel.Note = std::string("Управление через сокет недоступно: ") + failure.what();
    }
    return channel;
}

void ControlChannel::LogNote(OperatorInterface& app) const {
    app.Note(ChatText::FromUtf8(Note), Server ? LogKind::Event : LogKind::Failure);
}

} // namespace velisara
