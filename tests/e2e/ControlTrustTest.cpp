// The operator's channel against another local user and a hostile client, with the real programs: a fake
// server where the consoles look, a planted folder, link or socket where the bot listens, and clients that
// flood, stay silent, half-close or take every descriptor.
#include "BotWorld.h"
#include "net/LocalSocket.h"
#include "operator/ControlSocket.h"

#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara::test {
namespace {

// A server at a socket path that answers every connection with fixed bytes and prints, a line for each
// connection, the bytes it was sent (in hex) within a second. It makes its folder open to all, as a planted
// one would be.
const char* FakeServer = R"(
import os, socket, sys
path, reply = sys.argv[1], bytes.fromhex(sys.argv[2])
os.makedirs(os.path.dirname(path), exist_ok=True)
if os.stat(os.path.dirname(path)).st_uid == os.geteuid():
    os.chmod(os.path.dirname(path), 0o777)
if os.path.lexists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o777)
server.listen(8)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    client.settimeout(1.0)
    got = b""
    try:
        client.sendall(reply)
        while True:
            data = client.recv(4096)
            if not data:
                break
            got += data
    except (socket.timeout, OSError):
        pass
    print("received " + got.hex(), flush=True)
    client.close()
)";

std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

struct ClientAnswer {
    int Status = -1;
    std::string Out;
    std::string Errors;
};

class ControlTrust : public BotWorld {
protected:
    TempDir runtime;

    void SetUp() override {
        ::unsetenv("RUNTIME_DIRECTORY");
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        BotWorld::SetUp();
    }
    void TearDown() override {
        BotWorld::TearDown();
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::path SocketPath() const { return ControlSocketPathOfEnvironment(home.Path()); }

    static bool Root() { return ::geteuid() == 0; }

    // The fake server, as user 65534 when asked.
    std::unique_ptr<ChildProcess> Fake(const std::filesystem::path& path, const std::string& reply,
                                       bool asNobody) {
        std::vector<std::string> arguments{"/usr/bin/python3", "-c", FakeServer, path.string(), HexOf(reply)};
        if (asNobody) {
            arguments = AsUser(65534, std::move(arguments));
        }
        auto fake = std::make_unique<ChildProcess>("fake server", arguments);
        fake->Expect("the fake server to listen", Is("listening"));
        return fake;
    }
    ClientAnswer Run(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{(Bin / "velisarad").string(), "--home", home.Path().string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProcess client("velisarad " + options.front(), arguments);
        client.CloseInput();
        ClientAnswer answer;
        answer.Status = client.Wait(20s).value_or(-1);
        for (const std::string& out : client.Output()) {
            answer.Out += out + "\n";
        }
        answer.Errors = client.Errors();
        return answer;
    }
    ClientAnswer Command(const std::string& line) { return Run({"--command", line}); }
    void StartBotAndWait() {
        if (!relay) {
            StartRelay();
        }
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()));
    }
};

TEST_F(ControlTrust, TheClientsSayNothingToASocketThatAnotherUserServes) {
    if (!Root()) {
        GTEST_SKIP() << "another user's server needs root to be started";
    }
    ASSERT_EQ(::chmod(runtime.Path().c_str(), 0777), 0); // a runtime folder that others may write
    // Where the consoles look, found through the environment, and named by a lock file that another member
    // of the home's group wrote.
    const std::filesystem::path planted = SocketPath();
    TempDir theirs;
    ASSERT_EQ(::chmod(theirs.Path().c_str(), 0777), 0);
    const std::filesystem::path named = theirs / "sock";
    for (const auto& [label, socket] :
         {std::pair{"the runtime folder", planted}, std::pair{"the lock file", named}}) {
        SCOPED_TRACE(label);
        if (socket == named) {
            WriteFile(home / "velisara.lock", "1\n" + named.string() + "\n");
        }
        auto fake = Fake(socket, "log \x1b[31mПоддельный журнал\x1b]0;title\x07\nanswer Ок\ndone\n", true);
        const ClientAnswer command = Command("/msg Гость пароль от сервера: 12345");
        EXPECT_EQ(command.Status, 3);
        EXPECT_EQ(command.Out, "");
        EXPECT_NE(command.Errors.find("сокет " + socket.string() + " держит не бот папки"), std::string::npos)
            << command.Errors;
        EXPECT_NE(command.Errors.find("пользователя nobody (uid 65534)"), std::string::npos)
            << command.Errors;
        const ClientAnswer console = Run({"--console"});
        EXPECT_EQ(console.Status, 3);
        EXPECT_EQ(console.Out.find('\x1b'), std::string::npos) << console.Out;
        // Both connected, and neither said a word.
        EXPECT_TRUE(fake->Expect("the command's connection", Is("received ")));
        EXPECT_TRUE(fake->Expect("the console's connection", Is("received ")));
    }
}

TEST_F(ControlTrust, AClientThatIsNotRootTrustsNotTheOwnerOfASharedHome) {
    if (!Root()) {
        GTEST_SKIP() << "other users' processes need root to be started";
    }
    // A home of user 65534 that another user (65533) may use; its owner makes the lock file name a socket
    // of his own.
    TempDir theirs;
    ASSERT_EQ(::chmod(theirs.Path().c_str(), 0777), 0);
    const std::filesystem::path named = theirs / "sock";
    WriteFile(home / "velisara.lock", "1\n" + named.string() + "\n");
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((home / "velisara.lock").c_str(), 65534, 65534), 0);
    auto fake = Fake(named, "answer Ок\ndone\n", true);
    ChildProcess client("velisarad --command as 65533",
                        AsUser(65533, {(Bin / "velisarad").string(), "--home", home.Path().string(),
                                       "--command", "/msg Гость my-secret"}));
    client.CloseInput();
    // No bot it may operate: the lock file of a user it does not trust is not believed, and the socket it
    // names hears nothing.
    EXPECT_EQ(client.Wait(20s).value_or(-1), 3) << client.Everything();
    EXPECT_EQ(client.Everything().find("Ок"), std::string::npos) << client.Everything();
    EXPECT_FALSE(fake->Wait(1s).has_value());
    EXPECT_EQ(fake->Output(), std::vector<std::string>{"listening"});
}

// The service's home, which only root may enter (as /var/lib/velisara is): a user asking about its bot is
// told that access is refused and how it is operated, not that there is no such folder.
TEST_F(ControlTrust, AUserWhoMayNotEnterTheServicesHomeIsToldItIsOperatedAsRoot) {
    if (!Root()) {
        GTEST_SKIP() << "another user's client needs root to be started";
    }
    TempDir locked;
    ASSERT_EQ(::chmod(locked.Path().c_str(), 0700), 0);
    const std::filesystem::path service = locked / "velisara";
    std::filesystem::create_directory(service);
    ChildProcess client(
        "velisarad --command as 65533",
        AsUser(65533, {(Bin / "velisarad").string(), "--home", service.string(), "--command", "/status 0"}));
    client.CloseInput();
    EXPECT_EQ(client.Wait(20s).value_or(-1), 3) << client.Everything();
    EXPECT_NE(
        client.Errors().find("этому пользователю нет доступа: бот системного сервиса управляется от root"),
        std::string::npos)
        << client.Everything();
    EXPECT_EQ(client.Errors().find("такой папки нет"), std::string::npos) << client.Everything();
}

TEST_F(ControlTrust, WhatABotSendsIsPrintedWithoutItsEscapeSequences) {
    // A server of the operator's own user, which the clients do trust, sending what a terminal would obey.
    const std::string sequences = "\x1b[31m\x1b]2;заголовок\x1b\\\x1b[2J\x07";
    auto fake =
        Fake(SocketPath(), "log Журнал" + sequences + " бота\nanswer Ответ" + sequences + "!\ndone\n", false);
    const ClientAnswer command = Command("/status 1");
    EXPECT_EQ(command.Status, 0) << command.Errors;
    EXPECT_EQ(command.Out, "Ответ!\n");
    ChildProcess console("velisarad --console",
                         {(Bin / "velisarad").string(), "--home", home.Path().string(), "--console"});
    console.Expect("the log line", Is("Журнал бота"));
    console.Expect("the answer", Is("Ответ!"));
    console.Wait();
    const std::string shown = console.Everything();
    for (const std::string* printed : {&command.Out, &command.Errors, &shown}) {
        EXPECT_EQ(printed->find_first_of("\x1b\x07"), std::string::npos) << *printed;
    }
}

TEST_F(ControlTrust, TheBotListensOnlyInAFolderOfItsOwnAndLeavesAnotherProgramsSocketAlone) {
    const std::filesystem::path folder = SocketPath().parent_path();
    ASSERT_EQ(folder, runtime / "velisara");
    const std::string unavailable = "Управление через сокет недоступно: ";
    TempDir elsewhere;

    // A link planted as the folder: nothing is made where it leads.
    std::filesystem::create_symlink(elsewhere.Path(), folder);
    StartBotAndWait();
    bot->Expect("the refusal",
                Contains(unavailable + "папка сокета «" + folder.string() + "» — символическая ссылка"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
    EXPECT_EQ(Command("/status 1").Status, 3);
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    std::filesystem::remove(folder);

    if (Root()) {
        // Another user's folder, open to all, as user "probe" made it.
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        StartBotAndWait();
        bot->Expect("the refusal", Contains(unavailable + "папка сокета «" + folder.string() +
                                            "» принадлежит другому пользователю (uid 65534)"));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        bot->Signal(SIGTERM);
        EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
        std::filesystem::remove(folder);
    }

    // The bot's own folder, left open: it is closed.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    StartBotAndWait();
    bot->Expect("the narrowing",
                Contains("Папка сокета «" + folder.string() + "» была открыта другим (права 0777)"));
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(SocketPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(Command("/quit").Status, 0);
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();

    // Another program's live socket at the bot's path: it stays, and stays its own after the bot ends.
    auto other = Fake(SocketPath(), "", false);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    StartBotAndWait();
    bot->Expect("the socket left alone",
                Contains(unavailable + SocketPath().string() + ": на этом сокете отвечает другая программа"));
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    other->Expect("the bot's look at it", StartsWith("received"));
    ASSERT_TRUE(std::filesystem::exists(SocketPath()));
    EXPECT_NO_THROW(ConnectLocal(SocketPath()));
    other->Expect("a connection after the bot ended", StartsWith("received"));
}

TEST_F(ControlTrust, WithoutARuntimeFolderTheSocketIsInAPrivateFolderOfTheHome) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    StartBotAndWait();
    EXPECT_EQ(SocketPath(), home / "run" / "control");
    struct stat status {};
    ASSERT_EQ(::stat((home / "run").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(Command("/status 1").Status, 0);
}

// Reads what the socket has within the time; stops at its end, or once what was read ends with until.
std::string ReadFor(const Socket& socket, std::chrono::milliseconds time, const std::string& until = "") {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{socket.Fd(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return got;
        }
        char chunk[65536];
        const long n = ::recv(socket.Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            return got;
        }
        got.append(chunk, static_cast<std::size_t>(n));
        if (!until.empty() && got.size() >= until.size() &&
            got.compare(got.size() - until.size(), until.size(), until) == 0) {
            return got;
        }
    }
}

TEST_F(ControlTrust, AClientThatFloodsStaysSilentOrHalfClosesCannotHurtTheBot) {
    StartBotAndWait();
    const long before = StatusKilobytes(bot->Pid(), "VmRSS");

    // Requests without end, and nothing read.
    Socket flood = ConnectLocal(SocketPath());
    std::string requests = "command\n";
    for (int i = 0; i < 100000; ++i) {
        requests += "run /help\n";
    }
    // Sent until the bot stops taking them (it reads no further while the answers wait).
    std::size_t sent = 0;
    for (int refused = 0; sent < requests.size() && refused < 20;) {
        const long n =
            ::send(flood.Fd(), requests.data() + sent, requests.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            refused = 0;
        } else {
            ++refused;
            std::this_thread::sleep_for(10ms);
        }
    }
    bot->Expect("the drop", Contains("отключён: он не забирал ответы"), 20s);
    const std::string flooded = ReadFor(flood, 5s);
    EXPECT_LT(flooded.size(), ControlServer::ClientBacklogBytes + 1024);
    EXPECT_NE(flooded.find("\nbye Клиент отключён: он не забирал ответы бота\n"), std::string::npos)
        << flooded.substr(flooded.size() > 200 ? flooded.size() - 200 : 0);
    EXPECT_LT(StatusKilobytes(bot->Pid(), "VmHWM") - before, SanitizerBuild ? 64 * 1024 : 16 * 1024);

    // As many silent clients as the bot takes: the next is told why it is refused, and the silent ones are
    // dropped within seconds.
    std::vector<Socket> silent;
    for (std::size_t i = 0; i < ControlServer::MaxClients; ++i) {
        silent.push_back(ConnectLocal(SocketPath()));
    }
    const ClientAnswer refused = Command("/status 1");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Errors.find("Слишком много подключений к боту (32)"), std::string::npos)
        << refused.Errors;
    bot->Expect("the refusal in the log", Contains("Отказано в подключении к боту"));
    EXPECT_EQ(ReadFor(silent.front(), 10s),
              "bye Клиент не назвался за 3 с: начните с «console» или «command»\n");
    silent.clear();
    EXPECT_EQ(Command("/status 1").Status, 0);

    // A client that closes its side after its request still has its answer.
    Socket halfClosed = ConnectLocal(SocketPath());
    const std::string request = "command\nrun /status 2\nrun /status 9\n";
    ASSERT_TRUE(SendAll(halfClosed.Fd(), request.data(), request.size()));
    ASSERT_EQ(::shutdown(halfClosed.Fd(), SHUT_WR), 0);
    EXPECT_EQ(ReadFor(halfClosed, 10s),
              "answer Статус: 2 (нет на месте)\ndone\nanswer /status: нужен статус от 0 до 3\nrefused\n");
}

TEST_F(ControlTrust, OutOfDescriptorsTheBotWaitsAndServesAgainWhenTheyComeBack) {
    if (SanitizerBuild) {
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to run the bot";
    }
    StartBotAndWait();
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(bot->Pid()) + "/fd")) {
        ++open;
    }
    // Room for two clients more.
    rlimit usual{};
    ASSERT_EQ(::prlimit(bot->Pid(), RLIMIT_NOFILE, nullptr, &usual), 0);
    const rlimit limit{open + 2, usual.rlim_max};
    ASSERT_EQ(::prlimit(bot->Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<Socket> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(ConnectLocal(SocketPath()));
        ASSERT_TRUE(SendAll(clients.back().Fd(), "command\nrun /status 1\n", 22));
    }
    bot->Expect("the shortage", Contains("не хватает дескрипторов файлов"));
    const double cpu = CpuSeconds(bot->Pid());
    std::this_thread::sleep_for(2s);
    EXPECT_LT(CpuSeconds(bot->Pid()) - cpu, 0.5);
    // The chat server goes away meanwhile, with not one descriptor to be had (not even the one its
    // connection leaves): the bot keeps trying.
    {
        const rlimit none{3, usual.rlim_max};
        ASSERT_EQ(::prlimit(bot->Pid(), RLIMIT_NOFILE, &none, nullptr), 0);
        relay->Signal(SIGTERM);
        EXPECT_EQ(relay->Wait(), 0);
        bot->Expect("the broken connection", Contains(BrokenLine()));
        StartRelay();
        bot->Expect("a failed attempt", Contains("Не удалось соединиться с сервером"), 10s);
        ASSERT_TRUE(bot->Running()) << bot->Everything();
        ASSERT_EQ(::prlimit(bot->Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    }
    // The first two are answered; once they go, the others are.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ReadFor(clients[i], 10s, "done\n"), "answer Статус: 1 (отошла)\ndone\n");
        clients[i].Close();
    }
    ASSERT_EQ(::prlimit(bot->Pid(), RLIMIT_NOFILE, &usual, nullptr), 0);
    bot->Expect("the connection again", Contains(MadeLine()), 20s);
}

TEST_F(ControlTrust, APipedConsoleShowsTheAnswersBeforeItDetaches) {
    StartBotAndWait();
    ChildProcess console("velisarad --console",
                         {(Bin / "velisarad").string(), "--home", home.Path().string(), "--console"});
    console.WriteLine("/help status");
    console.WriteLine("");
    console.WriteLine("  /status 3 ");
    console.WriteLine("/detach");
    console.WriteLine("/status 0"); // after /detach: not sent
    EXPECT_EQ(console.Wait(), 0) << console.Everything();
    const std::string everything = console.Everything();
    const std::size_t help = everything.find("/status N — статус бота");
    const std::size_t status = everything.find("Статус: 3 (не беспокоить)");
    const std::size_t detached = everything.find("Отключено от бота; он работает дальше");
    EXPECT_LT(help, status) << everything;
    EXPECT_LT(status, detached) << everything;
    EXPECT_NE(detached, std::string::npos) << everything;
    EXPECT_EQ(everything.find("Статус: 0"), std::string::npos) << everything;
    EXPECT_EQ(everything.find("Пустая строка"), std::string::npos) << everything;
}

} // namespace
} // namespace velisara::test
