#include "operator/ControlClient.h"

#include "app/HomeFolder.h"
#include "app/OperatorCommands.h"
#include "core/InputLines.h"
#include "core/TerminalText.h"
#include "net/LocalSocket.h"
#include "net/LoopSignals.h"
#include "operator/LineEditor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace velisara {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The connection to the bot, read line by line.
class BotConnection {
public:
    explicit BotConnection(Socket socket) : socket_(std::move(socket)) {}

    int Fd() const { return socket_.Fd(); }
    bool Send(const std::string& text) { return SendAll(socket_.Fd(), text.data(), text.size()); }

    // Reads what is waiting into lines; false when the bot closed the connection.
    bool Receive() {
        char chunk[8192];
        const long got = ReceiveSome(socket_.Fd(), chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
        TakeCompleteLines(pending_, [this](std::string line) {
            lines_.push_back(std::move(line));
            return true;
        });
        return true;
    }
    std::optional<std::string> Take() {
        if (lines_.empty()) {
            return std::nullopt;
        }
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    // The next line, waiting up to the deadline; nothing when it passed or the connection ended.
    std::optional<std::string> Next(SteadyClock::time_point deadline) {
        while (lines_.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            pollfd entry{socket_.Fd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 || !Receive()) {
                return std::nullopt;
            }
        }
        return Take();
    }

private:
    Socket socket_;
    std::string pending_;
    std::deque<std::string> lines_;
};

std::string UserName(uid_t user) {
    const passwd* entry = ::getpwuid(user);
    return entry != nullptr ? std::string(entry->pw_name) + " (uid " + std::to_string(user) + ")"
                            : "uid " + std::to_string(user);
}

// The bot's socket, once it is known to be served by a user the operator trusts: nothing is said to
// anybody else (a socket planted in a shared folder, a lock file changed to name another).
std::optional<BotConnection> Reach(const std::filesystem::path& socket, const std::filesystem::path& home,
                                   std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    try {
        Socket connection = ConnectLocal(socket, patience);
        const auto peer = PeerOf(connection.Fd());
        if (!peer || !TrustedUser(peer->User, home)) {
            std::fprintf(
                stderr,
                "velisarad: сокет %s держит не бот папки %s, а процесс %s пользователя %s: ему ничего не "
                "отправлено\n",
                socket.c_str(), home.lexically_normal().c_str(),
                peer ? std::to_string(peer->Process).c_str() : "?",
                peer ? UserName(peer->User).c_str() : "(неизвестного)");
            return std::nullopt;
        }
        return BotConnection(std::move(connection));
    } catch (const ConnectRefused&) {
        std::fprintf(stderr,
                     "velisarad: с домашней папкой %s сейчас не работает ни один бот (его сокет %s %s)\n",
                     home.lexically_normal().c_str(), socket.c_str(),
                     std::filesystem::exists(socket) ? "не отвечает" : "не найден");
    } catch (const ConnectError& failure) {
        std::fprintf(stderr, "velisarad: %s\n", failure.what());
    }
    return std::nullopt;
}

bool HasTag(const std::string& line, const char* tag) {
    const std::string_view text(line);
    const std::string_view name(tag);
    return text.rfind(name, 0) == 0 && (text.size() == name.size() || text[name.size()] == ' ');
}

// What follows the tag, safe to print: the bot cleans what it sends, and a console does not count on it.
std::string AfterTag(const std::string& line, std::size_t tag) {
    return line.size() > tag ? WithoutTerminalControls(std::string_view(line).substr(tag + 1))
                             : std::string();
}

// Why the bot closed the connection, when it said so within a moment: after a send that failed, the bot's
// goodbye may be waiting to be read.
std::optional<std::string> Goodbye(BotConnection& bot) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    while (const auto line = bot.Next(deadline)) {
        if (HasTag(*line, "bye")) {
            return AfterTag(*line, 3);
        }
    }
    return std::nullopt;
}

// The attached console: what the bot sends is shown, what is typed goes to the bot.
class AttachedConsole {
public:
    AttachedConsole(BotConnection connection, bool terminal)
        : bot_(std::move(connection)), signals_(::signalfd(-1, &signalSet_, SFD_CLOEXEC)) {
        if (terminal) {
            editor_ = std::make_unique<LineEditor>(
                "велисара> ", LineEditor::DefaultHistoryFile(), [this](const std::string& before) {
                    return CompletionWords(before, [this] { return Nicks(); });
                });
        }
    }

    int Run() {
        Show("Подключено к боту. /help — команды, /quit — завершить бота.\n"
             "Отключиться (бот работает дальше): /detach, Ctrl-D или Ctrl-C.");
        if (!bot_.Send("console\n")) {
            if (const auto why = Goodbye(bot_)) {
                Show(*why, true);
                goodbye_ = true;
            }
            return Broken();
        }
        return editor_ ? RunEditing() : RunPlain();
    }

private:
    void Show(const std::string& text, bool error = false) {
        if (editor_) {
            editor_->Print(text, error ? stderr : stdout);
        } else {
            std::fprintf(error ? stderr : stdout, "%s\n", text.c_str());
            std::fflush(error ? stderr : stdout);
        }
    }

    // Shows one line from the bot; false when the bot said goodbye.
    bool Handle(const std::string& line) {
        if (HasTag(line, "log") || HasTag(line, "answer")) {
            Show(AfterTag(line, HasTag(line, "log") ? 3 : 6));
        } else if (line == "done" || line == "refused") {
            --waiting_;
        } else if (HasTag(line, "nicks")) {
            nicks_ = line;
        } else if (HasTag(line, "bye")) {
            Show(AfterTag(line, 3), true);
            goodbye_ = true;
            return false;
        }
        return true;
    }

    // Handles everything the bot sent; false when it closed the connection.
    bool FromBot() {
        const bool open = bot_.Receive();
        while (const auto line = bot_.Take()) {
            if (!Handle(*line)) {
                return false;
            }
        }
        return open;
    }

    // A typed line; false when it detaches or the bot cannot be told. An empty line sends nothing.
    bool Typed(const std::string& typed) {
        if (IsBlankLine(typed)) {
            return true;
        }
        const std::string_view line = TrimmedBlanks(typed);
        const std::string_view word = line.substr(0, line.find(' '));
        if (word == "/detach") {
            detaching_ = true;
            return false;
        }
        ++waiting_;
        quitting_ = quitting_ || word == "/quit";
        return bot_.Send("run " + typed + "\n");
    }

    // Shows the answers to the lines sent so far, before the console detaches; false when the bot went.
    bool AwaitAnswers() {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
        while (waiting_ > 0) {
            const auto line = bot_.Next(deadline);
            if (!line || !Handle(*line)) {
                return !line && SteadyClock::now() >= deadline;
            }
        }
        return true;
    }

    int Ended() {
        if (quitting_) {
            Show("Бот завершил работу");
            return 0;
        }
        return Broken();
    }
    int Broken() {
        if (!goodbye_) {
            Show("Соединение с ботом прервано", true);
        }
        return 1;
    }
    int Detached() {
        if (!AwaitAnswers()) {
            return Ended();
        }
        Show("Отключено от бота; он работает дальше");
        return 0;
    }

    int RunEditing() {
        const int fds[] = {bot_.Fd(), signals_.Fd()};
        bool botGone = false;
        bool signalled = false;
        const std::function<bool(int)> ready = [&](int fd) {
            if (fd == signals_.Fd()) {
                signalled = true;
                return false;
            }
            botGone = !FromBot();
            return !botGone;
        };
        for (;;) {
            const auto line = editor_->ReadLine(fds, ready);
            if (botGone) {
                return Ended();
            }
            if (!line || signalled) {
                return Detached();
            }
            if (!Typed(*line)) {
                return detaching_ ? Detached() : Ended();
            }
        }
    }

    int RunPlain() {
        bool inputOpen = true;
        BoundedLines pending(64 * 1024);
        for (;;) {
            if (!inputOpen && waiting_ <= 0) {
                // Every line that was read is answered.
                return Detached();
            }
            pollfd entries[3] = {{bot_.Fd(), POLLIN, 0},
                                 {signals_.Fd(), POLLIN, 0},
                                 {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
            if (::poll(entries, 3, -1) < 0) {
                continue;
            }
            if (entries[1].revents != 0) {
                return Detached();
            }
            if (entries[0].revents != 0 && !FromBot()) {
                return Ended();
            }
            if (entries[2].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                inputOpen = false;
                if (const std::string rest = pending.Rest(); !rest.empty() && !Typed(rest) && !detaching_) {
                    return Ended();
                }
                continue;
            }
            // After /detach nothing more is sent; what was sent before is answered first. A line longer than
            // the bot takes is not sent (the bot would end the connection, and the lines after it with it).
            if (!pending.Add(
                    std::string_view(chunk, static_cast<std::size_t>(got)),
                    [this](std::string line) { return Typed(line); },
                    [] { std::fprintf(stderr, "velisarad: строка длиннее 64 КБ не отправлена\n"); })) {
                if (!detaching_) {
                    return Ended();
                }
                inputOpen = false;
            }
        }
    }

    // The chat's nicks, asked of the bot for a Tab; what else comes meanwhile is shown.
    std::vector<std::string> Nicks() {
        nicks_.reset();
        if (!bot_.Send("nicks\n")) {
            return {};
        }
        const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
        while (!nicks_) {
            const auto line = bot_.Next(deadline);
            if (!line || !Handle(*line)) {
                return {};
            }
        }
        std::vector<std::string> nicks;
        const std::string list = AfterTag(*nicks_, 5);
        for (std::size_t from = 0; from < list.size();) {
            const std::size_t tab = list.find('\t', from);
            nicks.push_back(WithoutTerminalControls(
                list.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
            from = tab == std::string::npos ? list.size() : tab + 1;
        }
        return nicks;
    }

    const sigset_t signalSet_ = LoopSignals::QuitSignals();
    BotConnection bot_;
    Socket signals_;
    std::unique_ptr<LineEditor> editor_;
    std::optional<std::string> nicks_;
    int waiting_ = 0; // commands sent and not yet answered
    bool quitting_ = false;
    bool detaching_ = false;
    bool goodbye_ = false;
};

} // namespace

int RunControlCommand(const std::filesystem::path& socket, const std::filesystem::path& home,
                      const std::string& line) {
    // A line longer than the bot takes is refused here, as a too long text is.
    if (line.size() + 4 > 64 * 1024) {
        std::fprintf(stderr, "velisarad: команда длиннее 64 КБ не отправлена\n");
        return 2;
    }
    // Half a minute in all, from the connection to the answer: a bot that is not there by then is stuck.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
    auto bot = Reach(socket, home, std::chrono::seconds(30));
    if (!bot) {
        return NoBotStatus;
    }
    if (!bot->Send("command\nrun " + line + "\n")) {
        const auto why = Goodbye(*bot);
        std::fprintf(stderr, "velisarad: %s\n", why ? why->c_str() : "не удалось отправить команду боту");
        return why && why->rfind("Доступ запрещён", 0) == 0 ? NoBotStatus : 1;
    }
    std::string answer;
    for (;;) {
        const auto reply = bot->Next(deadline);
        if (!reply) {
            std::fprintf(stderr, "velisarad: бот не ответил на команду\n");
            return 1;
        }
        if (HasTag(*reply, "answer")) {
            answer += AfterTag(*reply, 6) + "\n";
        } else if (*reply == "done" || *reply == "refused") {
            std::FILE* stream = *reply == "done" ? stdout : stderr;
            std::fputs(answer.c_str(), stream);
            return *reply == "done" ? 0 : 1;
        } else if (HasTag(*reply, "bye")) {
            // A bot that refuses this user is none it may operate: the same status as no bot at all.
            const std::string why = AfterTag(*reply, 3);
            std::fprintf(stderr, "velisarad: %s\n", why.c_str());
            return why.rfind("Доступ запрещён", 0) == 0 ? NoBotStatus : 1;
        }
    }
}

int RunControlConsole(const std::filesystem::path& socket, const std::filesystem::path& home) {
    // Ctrl-C detaches, after the terminal is set back; it does not kill the console in the middle of a line.
    const sigset_t signals = LoopSignals::QuitSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    auto bot = Reach(socket, home);
    if (!bot) {
        return NoBotStatus;
    }
    AttachedConsole console(std::move(*bot), IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO));
    return console.Run();
}

} // namespace velisara
