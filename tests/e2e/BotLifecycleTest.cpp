// The real programs on a free loopback port: start-up, the wire over TCP, reconnecting and quitting.
#include "BotWorld.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "core/Version.h"
#include "support/RecordingProtocol.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara::test {
namespace {

using namespace std::chrono_literals;
using BotLifecycle = BotWorld;

// The message text of a packet the bot sent.
std::string MessageOf(const std::string& packet) {
    std::size_t pos = 0;
    for (int zero = 0; zero < 4; ++zero) {
        pos = packet.find('\0', pos) + 1;
    }
    return Crypt(packet.substr(pos));
}

TEST_F(BotLifecycle, AnnouncesItselfTalksAndSaysGoodbyeWithCountersStepTwo) {
    TestServer server(port);
    std::filesystem::remove(home / "Velisara.ini");
    IniFile(home / "Velisara.ini").WriteInteger("Connection", "ServerPort", port);
    StartBot();
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(Cp1251ToUtf8(MessageOf(server.ReadPacket())),
              Cp1251ToUtf8(Message({"iChat", "1", "127.0.0.1/LOCALHOST", "CONNECT", "iTCniaM",
                                    cp1251("Тэлина"), cp1251("Велисара"), "", cp1251("Вот и я пришла!! :)"),
                                    "*", "v 1.4/special", "0"})));
    bot->Expect("the connected line", Contains(MadeLine()));
    bot->WriteLine("всем привет");
    EXPECT_EQ(MessageOf(server.ReadPacket()),
              Message({"iChat", "3", "127.0.0.1/LOCALHOST", "TEXT", "iTCniaM", cp1251("всем привет"), "*"}));
    bot->WriteLine("/about");
    bot->Expect("the about text", Contains("] Velisara v " + std::string(VersionNumber)));
    bot->Expect("its second line", Contains("] Автор: "));
    bot->WriteLine("/quit");
    EXPECT_EQ(MessageOf(server.ReadPacket()),
              Message({"iChat", "5", "127.0.0.1/LOCALHOST", "DISCONNECT", "iTCniaM"}));
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    const IniFile ini(home / "Velisara.ini");
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 300);
    EXPECT_EQ(ini.ReadInteger("Window", "Width", 0), 500);
    EXPECT_EQ(ini.ReadInteger("Window", "TreeWidth", 0), 150);
}

// Started with its standard input closed, the bot reads nothing as the operator's input: the number of the
// descriptor is not left to the first file it opens (its lock, which would then go to the chat).
TEST_F(BotLifecycle, StartedWithStandardInputClosedItTakesNoFileForTheOperatorsInput) {
    StartRelay();
    bot = std::make_unique<ChildProcess>(
        "velisarad <&-",
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" --home \"$1\" <&-",
                                 (Bin / "velisarad").string(), home.Path().string()},
        home.Path());
    bot->Expect("the connection", Contains(MadeLine()));
    // The lock holds the bot's process number: read as input, it would have gone to the common channel.
    const std::string pid = std::to_string(bot->Pid());
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    EXPECT_TRUE(peer->ExpectNothing(
        [&](const std::string& line) {
            return line.rfind("TEXT\t", 0) == 0 && line.find("\t" + pid + "\t") != std::string::npos;
        },
        1s));
    const std::string everything = bot->Everything();
    EXPECT_EQ(everything.find("] <Велисара> " + pid), std::string::npos) << everything;
}

TEST_F(BotLifecycle, KeepsTryingWithoutAServerAndConnectsOnceOneListens) {
    StartBot();
    bot->Expect("the first attempt", Contains(AttemptLine()));
    bot->Expect("the failure", Contains("Не удалось соединиться с сервером. Пауза 5 секунд."));
    const auto failedAt = std::chrono::steady_clock::now();
    StartRelay();
    auto peer = Peer("Петя");
    bot->Expect("the next attempt", Contains(AttemptLine()), 8s);
    EXPECT_GE(std::chrono::steady_clock::now() - failedAt, 4500ms);
    bot->Expect("the connection", Contains(MadeLine()), 4s);
    peer->Expect("the bot's CONNECT", Is(BotConnect));
}

TEST_F(BotLifecycle, ComesBackAfterTheServerRestarts) {
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    relay->Signal(SIGTERM);
    EXPECT_EQ(relay->Wait(), 0);
    bot->Expect("the break", Contains(BrokenLine()));
    const auto brokenAt = std::chrono::steady_clock::now();
    // What the operator writes meanwhile is not lost without a word.
    bot->WriteLine("есть кто живой?");
    bot->Expect("the refusal", Contains("Не отправлено: нет связи с сервером чата 127.0.0.1:" +
                                        std::to_string(port) + " с "));
    StartRelay();
    auto peer = Peer("Оля");
    // Counters keep rising across connections: CONNECT 1 went to the first relay.
    const auto connect = peer->Expect(
        "a new CONNECT to everybody",
        [](const std::string& line) {
            const auto fields = SplitTabs(line);
            return fields.size() == 11 && fields[0] == "CONNECT" && fields[2] == "127.0.0.1/LOCALHOST" &&
                   fields[8] == "*";
        },
        9s);
    ASSERT_TRUE(connect);
    EXPECT_GT(std::stoi(SplitTabs(*connect)[1]), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - brokenAt, 4500ms);
    bot->Expect("the connection again", Contains(MadeLine()));
}

TEST_F(BotLifecycle, ABrokenLengthTextFromTheServerDropsAndRemakesTheConnection) {
    TestServer server(port);
    StartBot();
    ASSERT_TRUE(server.Accept());
    const std::string first = server.ReadPacket();
    EXPECT_NE(first.find("FORWARD"), std::string::npos);
    server.Send(std::string("12x\0srv\0junk", 12));
    bot->Expect("the break", Contains(BrokenLine()));
    EXPECT_TRUE(server.ClientClosed());
    ASSERT_TRUE(server.Accept(9s));
    const std::string again = server.ReadPacket();
    const std::size_t cipher = again.find("*") + 2;
    EXPECT_EQ(Crypt(again.substr(cipher)).substr(0, 12), std::string("\x13iChat\x13\x13"
                                                                     "3\x13\x13",
                                                                     11) +
                                                             "1");
    bot->Expect("the connection again", Contains(MadeLine()));
}

// What the bot tells a service manager, read as it comes (as systemd does: a manager that did not read
// would hold the bot up in its sends) from a datagram socket that stands for systemd's.
class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd entry{fd_, POLLIN, 0};
                if (::poll(&entry, 1, 50) != 1) {
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    messages_.emplace_back(buffer, static_cast<std::size_t>(n));
                    arrived_.notify_all();
                }
            }
        });
    }
    ~NotifySocket() {
        stop_ = true;
        reader_.join();
        ::close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    // The next message that holds the text, within the timeout; the ones before it are passed over.
    std::optional<std::string> Next(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        arrived_.wait_for(lock, timeout, [&] {
            for (; !found && next_ < messages_.size(); ++next_) {
                if (messages_[next_].find(text) != std::string::npos) {
                    found = messages_[next_];
                }
            }
            return found.has_value();
        });
        return found;
    }
    // How many of the messages from here on, in the given time, are each text.
    std::map<std::string, int> Count(std::chrono::milliseconds during) {
        std::size_t from;
        {
            std::lock_guard lock(mutex_);
            from = messages_.size();
        }
        std::this_thread::sleep_for(during);
        std::lock_guard lock(mutex_);
        std::map<std::string, int> counts;
        for (std::size_t i = from; i < messages_.size(); ++i) {
            ++counts[messages_[i]];
        }
        next_ = messages_.size();
        return counts;
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> messages_;
    std::size_t next_ = 0;
};

TEST_F(BotLifecycle, UnderAServiceManagerItSaysWhenItIsReadyHowItIsDoingThatItIsAliveAndThatItStops) {
    NotifySocket manager(home / "notify");
    ::setenv("NOTIFY_SOCKET", (home / "notify").c_str(), 1);
    ::setenv("WATCHDOG_USEC", "400000", 1); // a ping every 200 ms
    ::unsetenv("WATCHDOG_PID");
    StartBot();
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    const std::string server = "127.0.0.1:" + std::to_string(port);
    // Ready before the connection is tried, with no chat server yet.
    EXPECT_EQ(manager.Next("READY=1"), "READY=1\nSTATUS=Подключается к " + server);
    EXPECT_TRUE(manager.Next("STATUS=Не подключена к " + server + ", пробует снова каждые 5 секунд"));
    EXPECT_TRUE(manager.Next("WATCHDOG=1"));
    StartRelay();
    bot->Expect("the connection", Contains(MadeLine()), 15s);
    EXPECT_TRUE(manager.Next("STATUS=Подключена к " + server + ", пользователей: 0"));
    auto peer = Peer("Вася");
    EXPECT_TRUE(manager.Next("STATUS=Подключена к " + server + ", пользователей: 1"));
    // The watchdog hears from the main loop all along, and a status line comes only when it changes.
    const auto counts = manager.Count(1s);
    EXPECT_GE(counts.count("WATCHDOG=1") ? counts.at("WATCHDOG=1") : 0, 3);
    EXPECT_EQ(counts.size(), 1u);
    bot->Signal(SIGTERM);
    EXPECT_TRUE(manager.Next("STOPPING=1"));
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
}

TEST_F(BotLifecycle, SigtermRunsTheQuittingSteps) {
    StartRelay();
    auto peer = Peer("Коля");
    IniFile(home / "Velisara.ini").WriteInteger("Window", "Left", 42);
    StartBot();
    peer->Expect("the bot's CONNECT", Is(BotConnect));
    bot->CloseInput(); // the end of input alone does not end the bot
    EXPECT_TRUE(peer->ExpectNothing(StartsWith("DISCONNECT"), 300ms));
    EXPECT_TRUE(bot->Running());
    bot->Signal(SIGTERM);
    peer->Expect("the goodbye", StartsWith("DISCONNECT\t"));
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadInteger("Window", "Left", 0), 42);
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadInteger("Window", "Height", 0), 300);
}

// An administrator's settings linked into the home: the bot's writes at quitting go to the linked file, the
// link stays, and a quit that has nothing new to write leaves the file as it was.
TEST_F(BotLifecycle, LinkedSettingsStayLinkedAndAreWrittenOnlyWhenSomethingChanges) {
    const TempDir admin;
    const std::filesystem::path settings = admin / "velisara.ini";
    std::filesystem::rename(home / "Velisara.ini", settings);
    std::filesystem::create_symlink(settings, home / "Velisara.ini");
    StartRelay();
    for (int run = 0; run < 2; ++run) {
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()), 15s);
        if (run == 1) {
            std::filesystem::last_write_time(settings, std::filesystem::last_write_time(settings) - 1h);
        }
        const auto before = std::filesystem::last_write_time(settings);
        bot->Signal(SIGTERM);
        EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
        EXPECT_TRUE(std::filesystem::is_symlink(home / "Velisara.ini"));
        EXPECT_EQ(IniFile(settings).ReadInteger("Window", "Height", 0), 300);
        if (run == 1) {
            EXPECT_EQ(std::filesystem::last_write_time(settings), before); // nothing new: not written
        }
    }
}

// Under systemd the journal stamps and ranks every line: the bot's lines there say how much they matter and
// carry no time of their own, and an end by signal says so.
TEST_F(BotLifecycle, ToTheJournalEveryLineSaysItsPriorityAndNoTime) {
    const std::filesystem::path journal = home / "journal";
    const auto run = [&](const std::string& homeArgument) {
        test::WriteFile(journal, "");
        struct stat status {};
        EXPECT_EQ(::stat(journal.c_str(), &status), 0);
        ::setenv("JOURNAL_STREAM",
                 (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)).c_str(), 1);
        bot = std::make_unique<ChildProcess>(
            "velisarad", std::vector<std::string>{"/bin/sh", "-c",
                                                  "exec '" + (Bin / "velisarad").string() + "' --home '" +
                                                      homeArgument + "' >> '" + journal.string() + "' 2>&1"});
        ::unsetenv("JOURNAL_STREAM");
    };
    const auto lines = [&] { return SplitLines(ReadFile(journal), false); };
    const auto has = [&](const std::string& line) {
        for (int i = 0; i < 100; ++i) {
            const auto all = lines();
            if (std::find(all.begin(), all.end(), line) != all.end()) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no line \"" << line << "\" in:\n" << ReadFile(journal);
        return false;
    };

    StartRelay();
    run(home.Path().string());
    EXPECT_TRUE(has("<6>" + MadeLine()));
    relay->Signal(SIGTERM);
    EXPECT_EQ(relay->Wait(), 0);
    EXPECT_TRUE(has("<4>" + BrokenLine()));
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0) << ReadFile(journal);
    EXPECT_TRUE(has("<6>SIGTERM: бот прощается с чатом и выходит."));
    for (const std::string& line : lines()) {
        EXPECT_TRUE(line.starts_with("<6>") || line.starts_with("<4>") || line.starts_with("<3>")) << line;
        EXPECT_FALSE(line.substr(3).starts_with("[")) << line;
    }

    // A failure before the bot runs is an error there too.
    run(journal.string());
    EXPECT_EQ(bot->Wait(), 1);
    ASSERT_FALSE(lines().empty());
    EXPECT_TRUE(lines().front().starts_with("<3>velisarad: ")) << ReadFile(journal);
}

TEST_F(BotLifecycle, AServerThatReadsNothingHoldsUpNeitherTheOperatorNorQuitting) {
    // 300 lines of 16,000 bytes to the common channel (4.8 MB), then "/about": how long its answer takes
    // against a server that reads everything, and against one that takes the connection and never reads. A
    // send that waited for the server would hold the bot up for the send time-out (10 s) at least; the
    // same run's first figure is the measure, so a slow machine or build slows both.
    const std::string text(16000, 'x');
    const auto aboutAfterTheLines = [&] {
        for (int i = 0; i < 300; ++i) {
            bot->WriteLine(text);
        }
        bot->WriteLine("/about");
        const auto asked = std::chrono::steady_clock::now();
        bot->Expect("the about text", Contains("] Velisara v " + std::string(VersionNumber)), 30s);
        return std::chrono::steady_clock::now() - asked;
    };
    std::chrono::steady_clock::duration reading{};
    {
        TestServer server(port);
        StartBot();
        ASSERT_TRUE(server.Accept());
        std::atomic<bool> done{false};
        std::thread drain([&] {
            while (!done) {
                server.Read(1 << 20, 50ms);
            }
        });
        bot->Expect("the connection", Contains(MadeLine()));
        reading = aboutAfterTheLines();
        bot->Signal(SIGTERM);
        EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
        done = true;
        drain.join();
    }
    TestServer server(port); // takes the connection and never reads from it
    StartBot();
    ASSERT_TRUE(server.Accept());
    bot->Expect("the connection", Contains(MadeLine()));
    const auto notReading = aboutAfterTheLines();
    EXPECT_LT(notReading, reading + 5s)
        << "against a reading server: "
        << std::chrono::duration_cast<std::chrono::milliseconds>(reading).count() << " ms";
    const auto signalled = std::chrono::steady_clock::now();
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(3s), 0) << bot->Everything();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
}

TEST_F(BotLifecycle, StartedFromAnotherFolderItWorksInItsHomeAndReadsOutersAndTheBoardThere) {
    StartRelay();
    TempDir elsewhere; // holds neither OUTERS nor BOARD.txt
    bot = std::make_unique<ChildProcess>(
        "velisarad", std::vector<std::string>{(Bin / "velisarad").string(), "--home", home.Path().string()},
        elsewhere.Path());
    bot->Expect("the connection", Contains(MadeLine()));
    EXPECT_EQ(bot->Everything().find("OUTERS"), std::string::npos) << "it missed the home's OUTERS";
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("/msg Велисара !помощь");
    EXPECT_TRUE(peer->Expect("the help", IsPrivateText));
}

TEST_F(BotLifecycle, SighupReadsTheWordFilesAgainAndKeepsTheOldOnesWhenANewOneCannotBeRead) {
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    const auto answer = [&](const std::string& text) {
        return [text](const std::string& line) {
            return line.rfind("TEXT\t", 0) == 0 && line.find(text) != std::string::npos;
        };
    };
    {
        std::ofstream words(home / "reacword.wrd", std::ios::binary | std::ios::app);
        words << cp1251("КУКУРУЗА||Кукурузное поле!\r\n");
    }
    bot->Signal(SIGHUP);
    bot->Expect("the reload", Contains("Словари перечитаны"));
    peer->WriteLine("/msg Велисара кукуруза");
    peer->Expect("the new line's answer", answer("Кукурузное поле!"));
    // A word file that cannot be read: the dictionaries in use stay, and the log says why.
    std::filesystem::remove(home / "main.wrd");
    std::filesystem::create_directory(home / "main.wrd");
    bot->Signal(SIGHUP);
    bot->Expect("the refusal", Contains("Словари не перечитаны, остаются прежние: "));
    peer->WriteLine("/msg Велисара кукуруза");
    peer->Expect("the same answer", answer("Кукурузное поле!"));
    EXPECT_TRUE(bot->Running());
}

TEST_F(BotLifecycle, AnInvalidProtocolKeyEndsTheProgramWithTheError) {
    IniFile(home / "Velisara.ini").WriteString("Connection", "ProtocolKey", std::string(300, 'k'));
    StartBot();
    EXPECT_EQ(bot->Wait(), 1);
    EXPECT_NE(bot->Errors().find("\"ProtocolKey\" (раздел \"Connection\" в " +
                                 (home / "Velisara.ini").string() + ") длиной 300 байт, а нужно от 1 до 256"),
              std::string::npos)
        << bot->Everything();
    EXPECT_EQ(bot->Output(), std::vector<std::string>{}); // it never tried to connect
}

TEST_F(BotLifecycle, TheRelaySurvivesBrokenClientsAndKeepsRelaying) {
    StartRelay();
    auto peer = Peer("Ира");
    const std::string garbage[] = {std::string("12x\0junk", 9), std::string("\0\0\0", 3),
                                   std::string("99999999\0", 9), std::string("17\0a\0NOTFWD\0*\0xxxxxx", 20),
                                   std::string(70000, '7')};
    for (const std::string& bytes : garbage) {
        Socket client = ConnectTcp("127.0.0.1", port, 1000ms);
        const timeval wait{5, 0};
        ::setsockopt(client.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ASSERT_TRUE(SendAll(client.Fd(), bytes.data(), bytes.size()));
        // The relay drops the client that broke the framing.
        char byte;
        EXPECT_LE(::recv(client.Fd(), &byte, 1, 0), 0);
    }
    peer->WriteLine("still here");
    peer->Expect("its own line back", Is("TEXT\t3\t127.0.0.1/PEER/Ира\tiTCniaM\tstill here\t*"));
}

TEST(Velisarad, OptionsAndHomeFolder) {
    const std::string program = (Bin / "velisarad").string();
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{program, "--help"}, 0, "usage: velisarad"},
        {{program, "--bogus"}, 2, "неизвестный ключ: --bogus"},
        {{program, "--home"}, 2, "после --home нужна папка"},
        // 2 for a command line that is wrong, 1 for a home to mend first: a service manager restarts neither.
        {{program, "--home", "/no/such/folder"},
         1,
         "не удаётся открыть домашнюю папку «/no/such/folder»: нет такого файла или папки"},
        // Every program tells its version, with -V too.
        {{program, "-V"}, 0, "velisarad (Velisara) "},
        {{(Bin / "ichat-relay").string(), "--version"}, 0, "ichat-relay (Velisara) "},
        {{(Bin / "ichat-relay").string(), "-V"}, 0, "ichat-relay (Velisara) "},
        {{(Bin / "ichat-peer").string(), "--version"}, 0, "ichat-peer (Velisara) "},
        {{(Bin / "ichat-peer").string(), "-V"}, 0, "ichat-peer (Velisara) "},
        // The relay and the peer speak the bot's language.
        {{(Bin / "ichat-relay").string(), "--help"}, 0, "использование: ichat-relay"},
        {{(Bin / "ichat-relay").string(), "--bogus"}, 2, "ichat-relay: неизвестный ключ --bogus"},
        {{(Bin / "ichat-peer").string(), "--help"}, 0, "использование: ichat-peer"},
        {{(Bin / "ichat-peer").string(), "--port", "1"}, 2, "ichat-peer: нужен --nick НИК"},
    };
    for (const auto& c : cases) {
        ChildProcess run("velisarad", c.arguments);
        EXPECT_EQ(run.Wait(), c.status) << c.says;
        EXPECT_NE(run.Everything().find(c.says), std::string::npos) << run.Everything();
    }
}

// --check only looks: a folder without settings (a user's own home folder, say) is reported, with how a
// home is made, and nothing is put in it; one that is not there is not made.
TEST(Velisarad, CheckMakesNoHomeOfTheFolderItLooksAt) {
    TempDir folder;
    WriteFile(folder / "notes.txt", "mine\n");
    ChildProcess check("velisarad --check",
                       {(Bin / "velisarad").string(), "--home", folder.Path().string(), "--check"});
    EXPECT_EQ(check.Wait(), 1) << check.Everything();
    EXPECT_NE(check.Everything().find("нет настроек Velisara.ini: это не домашняя папка бота"),
              std::string::npos)
        << check.Everything();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
    ChildProcess missing("velisarad --check",
                         {(Bin / "velisarad").string(), "--home", (folder / "new").string(), "--check"});
    EXPECT_EQ(missing.Wait(), 1) << missing.Everything();
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
}

} // namespace
} // namespace velisara::test
