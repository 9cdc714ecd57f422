// Operating a running bot through its control socket with the real programs: `velisarad --command` for
// scripts, `velisarad --console` attached to it (through pipes, and at a terminal under tmux), the
// socket's guards, and the home's lock against a second bot.
#include "operator/ControlSocket.h"

#include "BotWorld.h"
#include "net/LocalSocket.h"
#include "support/ForecastPage.h"
#include "support/HttpTestServer.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velisara::test {
namespace {

struct Answer {
    int Status = -1;
    std::string Out;
    std::string Errors;
};

class ControlSocket : public BotWorld {
protected:
    void SetUp() override {
        // The socket in the home, whatever session the tests run in (where it is otherwise is a unit test's).
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("RUNTIME_DIRECTORY");
        BotWorld::SetUp();
    }
    std::filesystem::path SocketPath() const { return ControlSocketPathOfEnvironment(home.Path()); }

    // The relay, the bot connected to it, and a chat user who has had the board.
    std::unique_ptr<ChildProcess> StartWithAUser(const std::string& nick = "Вася") {
        StartRelay();
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()));
        bot->Expect("the control socket", Contains("Управление: velisarad --console или --command"));
        auto peer = Peer(nick);
        peer->Expect("the board", StartsWith("BOARD\t"));
        return peer;
    }
    Answer Command(const std::string& line) {
        ChildProcess client("velisarad --command", {(Bin / "velisarad").string(), "--home",
                                                    home.Path().string(), "--command", line});
        Answer answer;
        answer.Status = client.Wait(20s).value_or(-1);
        for (const std::string& out : client.Output()) {
            answer.Out += out + "\n";
        }
        answer.Errors = client.Errors();
        return answer;
    }
    std::unique_ptr<ChildProcess> Console(const std::string& name) {
        return std::make_unique<ChildProcess>(name,
                                              std::vector<std::string>{(Bin / "velisarad").string(), "--home",
                                                                       home.Path().string(), "--console"});
    }
};

bool IsStatus(const std::string& line) {
    return line.rfind("STATUS\t", 0) == 0;
}
bool IsCommonText(const std::string& line) {
    const auto fields = SplitTabs(line);
    return fields.size() >= 5 && fields[0] == "TEXT" && fields[3] == "iTCniaM";
}

TEST_F(ControlSocket, EveryCommandAnswersAndItsExitStatusSaysWhetherItWasDone) {
    HttpTestServer web;
    web.RespondWith(200, ForecastPage());
    IniFile(home / "Velisara.ini").WriteString("Weather", "URL", web.Url());
    auto peer = StartWithAUser();

    struct Case {
        std::string Line;
        int Status;
        std::string Answer;                  // the start of what is printed
        ChildProcess::Predicate ThePeerSees; // nothing to check when empty
    };
    const std::vector<Case> cases = {
        {"/status 2", 0, "Статус: 2 (нет на месте)", IsStatus},
        {"/status 7", 1, "/status: нужен статус от 0 до 3", {}},
        {"/status 0", 0, "Статус: 0 (в сети)", IsStatus},
        {"/silent", 0, "Режим: тихий", IsStatus},
        {"/silent", 1, "Режим уже тихий", {}},
        {"/active", 0, "Режим: обычный", IsStatus},
        {"привет всем", 0, "",
         [](const std::string& line) { return IsCommonText(line) && SplitTabs(line)[4] == "привет всем"; }},
        {"//me тоже", 0, "",
         [](const std::string& line) { return IsCommonText(line) && SplitTabs(line)[4] == "/me тоже"; }},
        {"/msg Вася лично тебе", 0, "Отправлено: Вася",
         [](const std::string& line) { return IsPrivateText(line) && SplitTabs(line)[4] == "лично тебе"; }},
        {"/msg Никто ау", 1, "/msg: нет пользователя с ником Никто", {}},
        {"/help status", 0, "/status N — статус бота", {}},
        {"/detach", 1, "/detach: эта консоль — сам бот", {}},
        {"/reload", 0, "Файлы слов и смайлы перечитаны", {}},
        {"/weather", 0, "Погода загружается", {}},
        {"  /status   3 ", 0, "Статус: 3 (не беспокоить)", IsStatus},
        // Nothing to send, or more than a packet holds: refused, and nothing goes (checked below).
        {"", 1, "Пустая строка: в чат ничего не ушло", {}},
        {"/say " + std::string(17000, 'x'),
         1,
         "/say: слишком длинный текст: 17 000 байт, в пакет входит 16 ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        const Answer answer = Command(c.Line);
        EXPECT_EQ(answer.Status, c.Status) << answer.Out << answer.Errors;
        const std::string& printed = c.Status == 0 ? answer.Out : answer.Errors;
        EXPECT_EQ(printed.rfind(c.Answer, 0), 0u) << printed;
        if (c.ThePeerSees) {
            EXPECT_TRUE(peer->Expect("what the command sent", c.ThePeerSees));
        }
    }
    bot->Expect("the weather load", Contains("] Погода загружена: дней в прогнозе 7."));

    // A mistyped command is refused and nothing goes to the chat.
    const Answer typo = Command("/statu 2");
    EXPECT_EQ(typo.Status, 1);
    EXPECT_EQ(typo.Errors, "Нет такой команды: /statu; /help — список команд\n");
    EXPECT_TRUE(peer->ExpectNothing(
        [](const std::string& line) { return IsCommonText(line) || IsStatus(line); }, 500ms));

    const Answer quit = Command("/quit");
    EXPECT_EQ(quit.Status, 0);
    EXPECT_EQ(quit.Out, "Выход: бот прощается с чатом и завершается\n");
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
    const Answer none = Command("/status 0");
    EXPECT_EQ(none.Status, 3);
    EXPECT_NE(none.Errors.find("сейчас не работает ни один бот"), std::string::npos) << none.Errors;
}

TEST_F(ControlSocket, TwoAttachedConsolesSeeTheLogAndDetachingLeavesTheBotRunning) {
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    auto first = Console("first console");
    auto second = Console("second console");
    for (auto* console : {first.get(), second.get()}) {
        // The last lines of the log first, then what comes.
        console->Expect("the log so far", Contains(MadeLine()));
    }
    auto peer = Peer("Вася");
    for (auto* console : {first.get(), second.get()}) {
        console->Expect("the newcomer", Contains("] Появляется Вася."));
    }
    first->WriteLine("/status 1");
    first->Expect("the answer", Is("Статус: 1 (отошла)"));
    peer->Expect("the status", IsStatus);
    // The answer is the asker's; the other console has the log.
    EXPECT_TRUE(second->ExpectNothing(Is("Статус: 1 (отошла)"), 300ms));

    first->CloseInput();
    EXPECT_EQ(first->Wait(), 0) << first->Everything();
    EXPECT_NE(first->Everything().find("Отключено от бота; он работает дальше"), std::string::npos);
    second->Expect("the detach in the log", Contains("отключилась"));
    EXPECT_TRUE(bot->Running());
    EXPECT_EQ(Command("/status 0").Status, 0);

    second->WriteLine("/quit");
    EXPECT_EQ(second->Wait(), 0) << second->Everything();
    EXPECT_NE(second->Everything().find("Бот завершил работу"), std::string::npos) << second->Everything();
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
}

TEST_F(ControlSocket, AConsoleThatDoesNotReadIsDroppedAndHoldsNothingUp) {
    auto peer = StartWithAUser();
    Socket stuck = ConnectLocal(SocketPath());
    ASSERT_TRUE(SendAll(stuck.Fd(), "console\n", 8));
    bot->Expect("the console", Contains("подключилась"));
    for (int i = 0; i < 10000; ++i) {
        peer->WriteLine("сообщение номер " + std::to_string(i) + " для всех, чтобы журнал рос");
    }
    peer->WriteLine("/msg Велисара !инфо");
    EXPECT_TRUE(peer->Expect("the reply after the flood", IsPrivateText, 60s));
    bot->Expect("the drop", Contains("отключена: она не успевала читать журнал"), 60s);
    // What the socket held is there to read, and then its end.
    std::string everything;
    char chunk[65536];
    for (long got; (got = ReceiveSome(stuck.Fd(), chunk, sizeof chunk)) > 0;) {
        everything.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(everything.rfind("log ", 0), 0u);
    EXPECT_LT(everything.size(), 2u * 1024 * 1024);
    EXPECT_EQ(Command("/status 0").Status, 0);
}

TEST_F(ControlSocket, OnlyTheBotsOwnUserAndRootMayUseIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's client needs root to be started";
    }
    auto peer = StartWithAUser();
    struct stat status {};
    ASSERT_EQ(::stat(SocketPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Another user, as a child process: first with the socket as the bot made it, then with its mode and
    // the folders opened to everybody, where the bot itself refuses.
    const auto asNobody = [&] {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::string said;
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                said = "no setuid";
            } else {
                try {
                    Socket socket = ConnectLocal(SocketPath());
                    SendAll(socket.Fd(), "command\nrun /status 3\n", 22);
                    char chunk[512];
                    for (long got; (got = ReceiveSome(socket.Fd(), chunk, sizeof chunk)) > 0;) {
                        said.append(chunk, static_cast<std::size_t>(got));
                    }
                } catch (const std::exception& failure) {
                    said = std::string("connect: ") + failure.what();
                }
            }
            [[maybe_unused]] const ssize_t written = ::write(out[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(out[1]);
        std::string said;
        char chunk[512];
        for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) {
            said.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        ::waitpid(child, nullptr, 0);
        return said;
    };
    const std::string closed = asNobody();
    EXPECT_EQ(closed.rfind("connect: ", 0), 0u) << closed;
    EXPECT_NE(closed.find("нет прав доступа"), std::string::npos) << closed;

    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(SocketPath().parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(SocketPath().c_str(), 0666), 0);
    const std::string refused = asNobody();
    EXPECT_EQ(refused, "bye Доступ запрещён: управлять ботом может только его пользователь и root\n");
    bot->Expect("the refusal in the log", Contains("Отказано в управлении ботом: пользователь 65534"));
    EXPECT_TRUE(peer->ExpectNothing(IsStatus, 300ms));
    // Refused, --command says why and ends as with no bot it may operate.
    ChildProcess client("velisarad --command as nobody",
                        AsUser(65534, {(Bin / "velisarad").string(), "--home", home.Path().string(),
                                       "--command", "/status 3"}));
    client.CloseInput();
    EXPECT_EQ(client.Wait(20s).value_or(-1), 3) << client.Everything();
    EXPECT_NE(client.Errors().find("Доступ запрещён"), std::string::npos) << client.Everything();
    // Many refusals are one line a minute, which then counts them: they do not flood the log.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(asNobody(), refused);
    }
    Command("/about");
    bot->Expect("a line after the refusals", Contains("Velisara v "));
    const std::vector<std::string> said = bot->Output();
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) {
                                return line.find("Отказано в управлении ботом") != std::string::npos;
                            }),
              1);
}

TEST_F(ControlSocket, ASecondBotOnTheHomeIsRefusedAndAKilledBotsSocketIsReplaced) {
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    ChildProcess second("second velisarad", {(Bin / "velisarad").string(), "--home", home.Path().string()});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Errors().find("уже работает другой бот (процесс " + std::to_string(bot->Pid()) + ")"),
              std::string::npos)
        << second.Errors();
    EXPECT_EQ(Command("/status 0").Status, 0);

    bot->Signal(SIGKILL);
    bot->Wait();
    ASSERT_TRUE(std::filesystem::exists(SocketPath())); // left behind
    const Answer none = Command("/status 0");
    EXPECT_EQ(none.Status, 3);
    EXPECT_NE(none.Errors.find("не отвечает"), std::string::npos) << none.Errors;

    StartBot();
    bot->Expect("the connection again", Contains(MadeLine()));
    bot->Expect("the control socket", Contains("Управление: velisarad --console или --command"));
    EXPECT_EQ(Command("/status 0").Status, 0);
}

TEST_F(ControlSocket, InTheRuntimeFolderAndFoundThroughTheHomeWhateverTheConsolesEnvironment) {
    // A bot started as the service starts it (the runtime folder systemd made, no input), and one in a
    // user's session; the console runs with neither variable.
    for (const char* variable : {"RUNTIME_DIRECTORY", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(variable);
        TempDir runtime;
        ::setenv(variable, runtime.Path().c_str(), 1);
        if (!relay) {
            StartRelay();
        }
        StartBot();
        bot->CloseInput();
        const std::filesystem::path socket = SocketPath();
        ::unsetenv(variable);
        ASSERT_EQ(socket.parent_path(),
                  std::string(variable) == "RUNTIME_DIRECTORY" ? runtime.Path() : runtime / "velisara");
        bot->Expect("the control socket", Contains("(сокет " + socket.string() + ")"));
        struct stat status {};
        ASSERT_EQ(::stat(socket.parent_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(ReadFile(home / "velisara.lock"),
                  std::to_string(bot->Pid()) + "\n" + socket.string() + "\n");
        const Answer answer = Command("/status 1");
        EXPECT_EQ(answer.Status, 0) << answer.Errors;
        EXPECT_EQ(Command("/quit").Status, 0);
        EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
}

// A terminal of tmux's, with the program running in it, for the tests of what a person types.
class Terminal {
public:
    Terminal(const std::filesystem::path& state, const std::string& command)
        : server_("velisara-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)) {
        Tmux("-f /dev/null new-session -d -x 150 -y 40 \"env XDG_STATE_HOME=" + state.string() + " " +
             command + "; echo exit status \\$?; sleep 60\"");
    }
    // An interactive shell with job control, columns wide, where the test types its commands.
    Terminal(const std::filesystem::path& state, int columns)
        : server_("velisara-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)) {
        Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) +
             " -y 30 \"env XDG_STATE_HOME=" + state.string() + " PS1='$ ' bash --norc --noprofile -i\"");
    }
    void Resize(int columns) { Tmux("resize-window -x " + std::to_string(columns) + " -y 30"); }
    ~Terminal() {
        // Ctrl-C ends what still runs there (a bot, which takes the hang-up of a closing terminal for a
        // reload, would run on).
        Keys("C-c");
        std::this_thread::sleep_for(300ms);
        Tmux("kill-server");
    }
    void Keys(const std::string& keys) { Tmux("send-keys " + keys); }
    std::string Screen() {
        const std::string file = "/tmp/" + server_ + ".screen";
        [[maybe_unused]] const int status = std::system(
            ("tmux -L " + server_ + " capture-pane -p -S -100 > " + file + " 2>/dev/null").c_str());
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        return text;
    }
    // Waits until the screen shows the text; false when it does not within 10 s.
    bool Shows(const std::string& text, int times = 1) {
        for (int i = 0; i < 200; ++i) {
            const std::string screen = Screen();
            int found = 0;
            for (std::size_t at = screen.find(text); at != std::string::npos;
                 at = screen.find(text, at + 1)) {
                ++found;
            }
            if (found >= times) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    int Tmux(const std::string& arguments) {
        return std::system(("tmux -L " + server_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    static inline int count_ = 0;
    std::string server_;
};

TEST_F(ControlSocket, AtATerminalTheConsoleEditsRecallsAndCompletes) {
    auto peer = StartWithAUser("Василиса");
    TempDir state;
    Terminal terminal(state.Path(),
                      (Bin / "velisarad").string() + " --home " + home.Path().string() + " --console");
    ASSERT_TRUE(terminal.Shows("велисара>")) << terminal.Screen();
    // A typo mended with the arrow keys and Backspace: "/statuss 2" becomes "/status 2".
    terminal.Keys("/statuss' 2' Left Left BSpace Enter");
    ASSERT_TRUE(terminal.Shows("Статус: 2 (нет на месте)")) << terminal.Screen();
    peer->Expect("the status", IsStatus);
    // Up recalls it.
    terminal.Keys("Up Enter");
    ASSERT_TRUE(terminal.Shows("Статус: 2 (нет на месте)", 2)) << terminal.Screen();
    // Tab completes the command and the nick.
    terminal.Keys("/ms Tab Вас Tab привет Enter");
    const auto text = peer->Expect("the private text", IsPrivateText);
    ASSERT_TRUE(text);
    EXPECT_EQ(SplitTabs(*text)[4], "привет");
    ASSERT_TRUE(terminal.Shows("Отправлено: Василиса")) << terminal.Screen();
    // The history stays for the next time.
    std::ifstream history(state / "velisara" / "history");
    const std::string kept((std::istreambuf_iterator<char>(history)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("/status"), std::string::npos) << kept;
    terminal.Keys("C-d");
    EXPECT_TRUE(terminal.Shows("Отключено от бота; он работает дальше")) << terminal.Screen();
    EXPECT_TRUE(terminal.Shows("exit status 0")) << terminal.Screen();
    EXPECT_TRUE(bot->Running());
}

TEST_F(ControlSocket, TabCompletesANickWithBlanksInQuotesThatMsgTakes) {
    auto first = StartWithAUser("Василиса");
    auto second = Peer("Вася Пупкин");
    TempDir state;
    Terminal terminal(state.Path(),
                      (Bin / "velisarad").string() + " --home " + home.Path().string() + " --console");
    ASSERT_TRUE(terminal.Shows("велисара>")) << terminal.Screen();
    // Both nicks fit "Вас": the quote goes in front, as one of them needs it; then the rest is completed.
    terminal.Keys("'/msg Вас' Tab");
    ASSERT_TRUE(terminal.Shows("велисара> /msg \"Вас")) << terminal.Screen();
    terminal.Keys("я Tab привет Enter");
    ASSERT_TRUE(terminal.Shows("Отправлено: Вася Пупкин")) << terminal.Screen();
    const auto text = second->Expect("the private text", IsPrivateText);
    ASSERT_TRUE(text);
    EXPECT_EQ(SplitTabs(*text)[4], "привет");
    EXPECT_TRUE(first->ExpectNothing(IsPrivateText, 200ms));
}

TEST_F(ControlSocket, TheBotsOwnTerminalEditsTooAndPrintsTheLogAboveTheLine) {
    StartRelay();
    TempDir state;
    Terminal terminal(state.Path(), (Bin / "velisarad").string() + " --home " + home.Path().string());
    ASSERT_TRUE(terminal.Shows(MadeLine())) << terminal.Screen();
    ASSERT_TRUE(terminal.Shows("велисара>")) << terminal.Screen();
    // Half a line typed, then a newcomer's log line: it comes above, and the half line stays.
    terminal.Keys("/sta");
    auto peer = Peer("Вася");
    ASSERT_TRUE(terminal.Shows("] Появляется Вася.")) << terminal.Screen();
    terminal.Keys("Tab 3 Enter");
    ASSERT_TRUE(terminal.Shows("Статус: 3 (не беспокоить)")) << terminal.Screen();
    peer->Expect("the status", IsStatus);
    terminal.Keys("/quit Enter");
    ASSERT_TRUE(terminal.Shows("Выход: бот прощается с чатом и завершается")) << terminal.Screen();
    peer->Expect("the goodbye", StartsWith("DISCONNECT\t"));
    EXPECT_TRUE(terminal.Shows("exit status 0")) << terminal.Screen();
}

// The pid of the bot of this home, found among the processes (it runs in a terminal of tmux's).
std::optional<pid_t> BotOfHome(const std::filesystem::path& program, const std::filesystem::path& home) {
    const std::string wanted = program.string() + '\0' + "--home" + '\0' + home.string() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline");
        const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (command == wanted) {
            return static_cast<pid_t>(std::stoi(name));
        }
    }
    return std::nullopt;
}

// A terminal stopped with Ctrl-S holds up the console's writes, and nothing else: the chat is answered, and
// SIGTERM ends the bot at once, its goodbye said.
TEST_F(ControlSocket, AStoppedTerminalHoldsUpNeitherTheChatNorTheEnd) {
    StartRelay();
    TempDir state;
    Terminal terminal(state.Path(), (Bin / "velisarad").string() + " --home " + home.Path().string());
    ASSERT_TRUE(terminal.Shows("велисара>")) << terminal.Screen();
    const auto pid = BotOfHome(Bin / "velisarad", home.Path());
    ASSERT_TRUE(pid);
    auto peer = Peer("Вася");
    ASSERT_TRUE(terminal.Shows("] Появляется Вася.")) << terminal.Screen();
    terminal.Keys("C-s"); // the line editor stops the terminal's output
    std::this_thread::sleep_for(200ms);
    // Far more log than a terminal's buffer holds.
    for (int i = 0; i < 200; ++i) {
        peer->WriteLine("строка " + std::to_string(i) + " " + std::string(400, 'x'));
    }
    peer->WriteLine("/msg Велисара !инфо");
    ASSERT_TRUE(peer->Expect("the answer", IsPrivateText, 10s)) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find("строка 199"), std::string::npos) << "the terminal was not stopped";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    EXPECT_TRUE(peer->Expect("the goodbye", StartsWith("DISCONNECT\t"), 5s));
    for (int i = 0; i < 100 && ::kill(*pid, 0) == 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(::kill(*pid, 0), 0) << "still running";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    terminal.Keys("C-q");
    EXPECT_TRUE(terminal.Shows("exit status 0")) << terminal.Screen();
}

TEST_F(ControlSocket, ALineThatWrapsIsNotDrawnOverAndEditingSurvivesCtrlZAndFg) {
    StartRelay();
    TempDir state;
    Terminal terminal(state.Path(), 40);
    ASSERT_TRUE(terminal.Shows("$")) << terminal.Screen();
    terminal.Keys("'" + (Bin / "velisarad").string() + " --home " + home.Path().string() + "' Enter");
    ASSERT_TRUE(terminal.Shows("велисара>")) << terminal.Screen();
    // Three rows of a typed line; a log line comes meanwhile, and the window gets narrower.
    const std::string typed = "/msg Вася первая вторая третья четвёртая пятая шестая седьмая восьмая";
    terminal.Keys("'" + typed + "'");
    const auto joined = [&] { // the screen's rows as one text, as the wrapped line reads
        std::string text;
        for (const char c : terminal.Screen()) {
            if (c != '\n') {
                text += c;
            }
        }
        return text;
    };
    auto peer = Peer("Вася");
    ASSERT_TRUE(terminal.Shows("] Появляется Вася.")) << terminal.Screen();
    terminal.Resize(30);
    auto other = Peer("Петя");
    ASSERT_TRUE(terminal.Shows("] Появляется Петя.")) << terminal.Screen();
    for (int i = 0; i < 100 && joined().find("велисара> " + typed) == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string screen = joined();
    EXPECT_NE(screen.find("] Появляется Вася."), std::string::npos) << terminal.Screen();
    EXPECT_NE(screen.find("] Появляется Петя."), std::string::npos) << terminal.Screen();
    EXPECT_NE(screen.find("велисара> " + typed), std::string::npos) << terminal.Screen();
    EXPECT_EQ(screen.find("велисара> " + typed), screen.rfind("велисара> "))
        << "the typed line is drawn once, after the log: " << terminal.Screen();

    // Stopped and brought back: the line is drawn again and edited as before (Ctrl-U and Tab are the
    // editor's, not the terminal's).
    terminal.Keys("C-z");
    ASSERT_TRUE(terminal.Shows("Stopped")) << terminal.Screen();
    terminal.Keys("fg Enter");
    ASSERT_TRUE(terminal.Shows("велисара> ", 2)) << terminal.Screen();
    terminal.Keys("C-u /sta Tab 3 Enter");
    EXPECT_TRUE(terminal.Shows("Статус: 3 (не беспокоить)")) << terminal.Screen();
    EXPECT_TRUE(peer->Expect("the status", IsStatus));
    // The line typed before is not sent.
    EXPECT_TRUE(peer->ExpectNothing(IsPrivateText, 300ms));
    terminal.Keys("/quit Enter");
    EXPECT_TRUE(peer->Expect("the goodbye", StartsWith("DISCONNECT\t")));
}

} // namespace
} // namespace velisara::test
