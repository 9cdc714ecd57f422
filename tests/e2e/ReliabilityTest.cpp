// The real bot under fire: killed at random moments while users write, and a chat server that goes away
// again and again, also in the middle of a packet. The counts come from the environment so that
// scripts/soak can run the long forms: VELISARA_SOAK_KILLS (default 25), VELISARA_SOAK_RESTARTS (10); a home
// found broken is copied to VELISARA_SOAK_KEEP.
#include "BotWorld.h"
#include "core/Cp1251.h"
#include "core/TextFile.h"
#include "core/Version.h"
#include "stats/WaitingMessages.h"
#include "support/RecordingProtocol.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace velisara::test {
namespace {

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// The records of a store read by line position: after `preamble` lines, `size` lines a record, each
// starting with an empty line, then "[name]", "From=...", "Posts=N". Fails the test on a broken layout;
// gives each record's Posts.
std::map<std::string, long> Records(const std::filesystem::path& store, std::size_t preamble,
                                    std::size_t size) {
    std::map<std::string, long> posts;
    const auto lines = ReadTextLines(store);
    if (lines.size() == 1 && lines[0].empty() && preamble == 0) {
        return posts; // an empty store
    }
    EXPECT_GE(lines.size(), preamble) << store;
    EXPECT_EQ((lines.size() - preamble) % size, 0u) << store << " has " << lines.size() << " lines";
    for (std::size_t k = preamble; k + size <= lines.size(); k += size) {
        EXPECT_TRUE(lines[k].empty()) << store << ":" << k;
        EXPECT_EQ(lines[k + 1].front(), '[') << store << ":" << k + 1;
        EXPECT_EQ(lines[k + 2].rfind("From=", 0), 0u) << store << ":" << k + 2;
        EXPECT_EQ(lines[k + 3].rfind("Posts=", 0), 0u) << store << ":" << k + 3;
        posts[lines[k + 1]] = std::atol(lines[k + 3].c_str() + 6);
    }
    return posts;
}

// Temporary files of saves by any other process than the running bot (whose own may be under way).
std::vector<std::string> LeftoverFiles(const std::filesystem::path& home, pid_t running) {
    std::vector<std::string> found;
    const std::string own = ".tmp-" + std::to_string(running) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos && name.find(own) == std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

class Reliability : public BotWorld {
protected:
    // A copy of the home as a failed check found it, for a fault too rare to be made again at will: in
    // VELISARA_SOAK_KEEP (scripts/soak sets it) or the temporary folder.
    void KeepEvidence(int kill) {
        const char* keep = std::getenv("VELISARA_SOAK_KEEP");
        const std::filesystem::path folder =
            std::filesystem::path(keep ? keep : std::filesystem::temp_directory_path()) /
            ("velisara-broken-home-" + std::to_string(::getpid()) + "-kill-" + std::to_string(kill));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::filesystem::copy(home.Path(), folder, std::filesystem::copy_options::recursive, error);
        std::printf("the home as the check found it after kill %d is kept in %s%s\n", kill, folder.c_str(),
                    error ? (" (incomplete: " + error.message() + ")").c_str() : "");
    }
    // The bot's threads and open descriptors.
    static std::size_t Entries(const std::filesystem::path& folder) {
        std::error_code error;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, error),
                                                      std::filesystem::directory_iterator()));
    }
    // What each open descriptor is, for a failure's message.
    static std::string Descriptors(const std::filesystem::path& folder) {
        std::string list;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            list += " " + entry.path().filename().string() + "=" +
                    std::filesystem::read_symlink(entry.path(), error).string();
        }
        return list;
    }
    // The bot killed within the next `within` ms; when quitting, in the middle of it: SIGTERM, then
    // SIGKILL up to 30 ms later. Whether it ended.
    bool KillAtRandom(std::mt19937& draw, int within, bool quitting) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, within)(draw)));
        if (quitting) {
            bot->Signal(SIGTERM);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(draw)));
        }
        bot->Signal(SIGKILL);
        const bool ended = bot->Wait().has_value();
        bot.reset();
        return ended;
    }
    pid_t BotPid() {
        // The bot is the only velisarad whose command line names this home.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            // Any other process may end meanwhile; its entry then cannot be read, and it is not the bot.
            const std::string cmdline = [&] {
                try {
                    std::ifstream in(entry.path() / "cmdline");
                    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                } catch (const std::exception&) {
                    return std::string();
                }
            }();
            if (cmdline.find("velisarad") != std::string::npos &&
                cmdline.find(home.Path().string()) != std::string::npos) {
                return std::stoi(name);
            }
        }
        return -1;
    }
};

TEST_F(Reliability, KilledAtRandomMomentsTheStoresKeepTheirLayoutAndNoCounterGoesDown) {
    const int kills = FromEnvironment("VELISARA_SOAK_KILLS", 25);
    StartRelay();
    auto ann = Peer("Аня");
    auto bob = Peer("Боб");
    std::mt19937 draw(2026);
    std::map<std::string, long> flooders, loxi;
    long posts = 0;
    long activityPosts = 0;
    // The posts in Activity, summed by hour and by weekday.
    const auto ActivityTotals = [&] {
        const IniDocument activity = IniDocument::Load(home / "Activity");
        std::pair<long, long> totals{0, 0};
        for (int hour = 0; hour < 24; ++hour) {
            totals.first +=
                activity.ReadInteger("Hours", std::string{char('0' + hour / 10), char('0' + hour % 10)}, 0);
        }
        for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
            totals.second += activity.ReadInteger("Weekdays", day, 0);
        }
        return totals;
    };
    for (int kill = 0; kill < kills; ++kill) {
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()));
        // The start removes what the last kill left half-written.
        EXPECT_TRUE(LeftoverFiles(home.Path(), BotPid()).empty()) << "after kill " << kill;
        for (int line = 0; line < 8; ++line) {
            ann->WriteLine("сообщение " + std::to_string(kill) + "-" + std::to_string(line) + " :)");
            bob->WriteLine("ответ " + std::to_string(line) + "?");
        }
        ann->WriteLine("/msg Велисара !нелох");
        bob->WriteLine("/msg Велисара !нелох");
        ASSERT_TRUE(KillAtRandom(draw, 60, kill % 2 == 1)) << "kill " << kill;
        // Every store parses, keeps its layout, and no counter went down.
        const IniDocument stats = IniDocument::Load(home / "Stats");
        const long now = stats.ReadInteger("Statistika", "Posts", 0);
        EXPECT_GE(now, posts) << "kill " << kill;
        posts = now;
        // Activity is saved by the minute and at quitting: when it is there, it parses, counts every post it
        // holds once by hour and once by weekday, never more posts than Stats, and never fewer than before.
        const auto [hours, days] = ActivityTotals();
        EXPECT_EQ(hours, days) << "kill " << kill << "\n" << IniDocument::Load(home / "Activity").Text();
        EXPECT_LE(hours, now) << "kill " << kill;
        EXPECT_GE(hours, activityPosts) << "kill " << kill;
        activityPosts = hours;
        for (auto [store, seen, preamble, size] :
             {std::tuple{"Flooders", &flooders, std::size_t{5}, std::size_t{9}},
              std::tuple{"LOXI", &loxi, std::size_t{0}, std::size_t{4}}}) {
            for (const auto& [name, count] : Records(home / store, preamble, size)) {
                EXPECT_GE(count, (*seen)[name]) << store << " " << name << " after kill " << kill;
                (*seen)[name] = count;
            }
        }
        if (HasFailure()) {
            KeepEvidence(kill);
            return;
        }
    }
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    EXPECT_TRUE(LeftoverFiles(home.Path(), BotPid()).empty());
    // A clean quit saves the posts counted by the hour.
    ann->WriteLine("последнее сообщение");
    bot->Expect("the last message", Contains("последнее сообщение"));
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0);
    EXPECT_GT(ActivityTotals().first, activityPosts) << "quitting saved no Activity";
    activityPosts = ActivityTotals().first;
    std::printf("kills: %d, posts counted: %ld (by the hour: %ld), corrupted stores: 0\n", kills, posts,
                activityPosts);
}

// «!передай» under kills: in every round a message is left for a user who is there, he speaks, and the bot
// is killed at a random moment (every other time in the middle of quitting). No message reaches him twice,
// and every message the asker was told is kept reaches him or still waits; the store is always whole. The
// bot takes a message out of the store before it goes: a kill in the moment between the two loses that
// one, which may happen once in many hundreds of kills, so a few are let pass and counted.
TEST_F(Reliability, KilledAtRandomMomentsAKeptMessageIsDeliveredOnceOrStillWaits) {
    const int kills = FromEnvironment("VELISARA_SOAK_KILLS", 25);
    IniFile(home / "Velisara.ini").WriteString("Extras", "Tell", "1");
    StartRelay();
    auto ann = Peer("Аня");
    auto bob = Peer("Боб");
    std::mt19937 draw(2027);
    std::set<std::string> kept;
    std::size_t acks = 0;
    const auto count = [](const ChildProcess& peer, const std::string& text) {
        const auto lines = peer.Output();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    };
    // How many times Bob has been given each message.
    const auto delivered = [&] {
        std::map<std::string, int> times;
        for (const std::string& line : bob->Output()) {
            const std::size_t at = line.find("Аня просил передать (");
            if (at != std::string::npos) {
                const std::size_t text = line.find("): ", at);
                ++times[line.substr(text + 3, line.find('\t', text) - text - 3)];
            }
        }
        return times;
    };
    const auto waiting = [&] {
        std::set<std::string> texts;
        for (const WaitingMessage& message : WaitingMessages(home / "Tell").All()) {
            texts.insert(Cp1251ToUtf8(message.Text));
        }
        return texts;
    };
    for (int kill = 0; kill < kills; ++kill) {
        StartBot();
        bot->Expect("the connection", Contains(MadeLine()));
        ann->Expect("the bot", [](const std::string& line) {
            return line.rfind("CONNECT\t", 0) == 0 && line.find("Велисара") != std::string::npos;
        });
        const std::string text = "сообщение-" + std::to_string(kill);
        ann->WriteLine("/msg Велисара !передай Боб " + text);
        bob->WriteLine("я здесь " + std::to_string(kill));
        ASSERT_TRUE(KillAtRandom(draw, 40, kill % 2 == 1)) << "kill " << kill;
        std::this_thread::sleep_for(100ms); // what the relay still carries reaches the users
        const std::size_t nowAcks = count(*ann, "Сообщение для Боб сохранено");
        if (nowAcks > acks) {
            kept.insert(text);
        }
        acks = nowAcks;
        // The store parses, and nothing reached Bob twice.
        const std::set<std::string> stillWaiting = waiting();
        for (const auto& [message, times] : delivered()) {
            EXPECT_EQ(times, 1) << message << " after kill " << kill;
            EXPECT_EQ(stillWaiting.count(message), 0u) << message << " delivered and still waiting";
        }
        if (HasFailure()) {
            KeepEvidence(kill);
            return;
        }
    }
    // A last start: what still waits goes to Bob when the bot sees him.
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    bob->WriteLine("последний раз");
    bot->Expect("his line", Contains("последний раз"));
    std::this_thread::sleep_for(300ms);
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(), 0);
    const auto times = delivered();
    std::size_t lost = 0;
    for (const std::string& text : kept) {
        const auto found = times.find(text);
        EXPECT_TRUE(found == times.end() || found->second == 1) << text;
        lost += found == times.end() ? 1 : 0;
    }
    EXPECT_TRUE(waiting().empty());
    EXPECT_LE(lost, 2u) << "kept messages that never arrived";
    std::printf("kills: %d, messages kept: %zu, delivered: %zu, lost in the moment of a delivery: %zu\n",
                kills, kept.size(), times.size(), lost);
}

TEST_F(Reliability, AChatServerThatGoesAwayAgainAndAgainIsRejoinedWithoutLeaks) {
    const int restarts = FromEnvironment("VELISARA_SOAK_RESTARTS", 10);
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    const pid_t pid = BotPid();
    ASSERT_GT(pid, 0);
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    // The counts are taken once the quit signals' descriptor is there.
    for (int wait = 0; wait < 100 && Descriptors(proc / "fd").find("signalfd") == std::string::npos; ++wait) {
        std::this_thread::sleep_for(100ms);
    }
    const std::size_t threads = Entries(proc / "task");
    // One loop serves the connection, the console's input and the signals: beside it only the writer of
    // standard output runs (and, in a sanitizer's build, the sanitizer's own thread).
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + " ";
    }
    EXPECT_LE(threads, SanitizerBuild ? 3u : 2u) << names;
    const std::size_t descriptorsAtFirst = Entries(proc / "fd");
    const std::string descriptorsListed = Descriptors(proc / "fd");
    // The count must not grow from one connection to the next.
    std::size_t descriptors = 0;
    for (int restart = 0; restart < restarts; ++restart) {
        if (restart % 2 == 0) {
            relay->Signal(restart % 4 == 0 ? SIGKILL : SIGTERM);
            relay->Wait();
            bot->Expect("the broken connection", Contains(BrokenLine()));
        } else {
            // A server that breaks off in the middle of a packet.
            relay->Signal(SIGTERM);
            relay->Wait();
            bot->Expect("the broken connection", Contains(BrokenLine()));
            TestServer half(port);
            ASSERT_TRUE(half.Accept(10s));
            half.Send(std::string("120\0srv\0", 8) + "only part of it");
            half.CloseClient();
            bot->Expect("the half packet's end", Contains(BrokenLine()));
        }
        StartRelay();
        bot->Expect("the connection again", Contains(MadeLine()), 15s);
        // No thread more: the thread count is back where it was once connected.
        EXPECT_TRUE([&] {
            for (int wait = 0; wait < 50; ++wait) {
                if (Entries(proc / "task") <= threads) {
                    return true;
                }
                std::this_thread::sleep_for(100ms);
            }
            return false;
        }()) << "threads "
             << Entries(proc / "task") << ", at first " << threads;
        if (restart == 0) {
            descriptors = Entries(proc / "fd");
            EXPECT_LE(descriptors, descriptorsAtFirst + 1)
                << "at first:" << descriptorsListed << "\nnow:" << Descriptors(proc / "fd");
        }
        EXPECT_EQ(Entries(proc / "fd"), descriptors) << "restart " << restart;
    }
    auto peer = Peer("Вася");
    peer->Expect("the board", StartsWith("BOARD\t"));
    peer->WriteLine("/msg Велисара !инфо");
    peer->Expect("the answer after the last restart", [](const std::string& line) {
        return line.rfind("TEXT\t", 0) == 0 &&
               line.find("Velisara v " + std::string(VersionNumber)) != std::string::npos;
    });
    std::printf("restarts: %d, descriptors %zu at first, %zu after the first restart, %zu after the last; "
                "threads %zu\n",
                restarts, descriptorsAtFirst, descriptors, Entries(proc / "fd"), threads);
}

TEST_F(Reliability, HostilePeersNeitherStopTheBotNorReachOutsideItsHome) {
    TestServer server(port);
    StartBot();
    ASSERT_TRUE(server.Accept());
    server.ReadPacket(); // the bot's CONNECT
    bot->Expect("the connection", Contains(MadeLine()));
    const auto send = [&](const std::string& sender, std::initializer_list<std::string_view> kindAndData) {
        std::vector<std::string_view> fields = {"iChat", "7", sender};
        fields.insert(fields.end(), kindAndData.begin(), kindAndData.end());
        server.Send(ServerPacket(Message(fields)));
    };
    const std::string longNick(30000, 'n');
    const std::vector<std::string> nicks = {
        "../../evil", "a\\b", "c:", "x\r\ny", "tab\there", longNick, std::string(1, '\x01') + "ctl"};
    int k = 0;
    for (const std::string& nick : nicks) {
        const std::string comp = "hostile" + std::to_string(k++);
        send(comp, {"CONNECT", MainChannel, "l", nick, "", "hi", "*", ClientVersion, "0"});
        send(comp, {"TEXT", MainChannel, std::string(60000, 'w'), "*"});
        send(comp, {"TEXT", PrivateChannel, cp1251("как дела?"), cp1251("Велисара")});
        send(comp, {"TEXT", PrivateChannel, cp1251("!нелох"), cp1251("Велисара")});
        send(comp, {"RENAME", "../" + nick});
    }
    send("odd", {"NOSUCHKIND", "x"});
    server.Send(ServerPacket(Message({"iChat"}))); // no fields at all
    server.Send(ServerPacket(Message({"iChat", "1", "pc", "CONNECT"}), "srv", "wrongkey")); // another key
    std::string empties;
    for (int i = 0; i < 20000; ++i) {
        empties += std::string("0\0", 2);
    }
    server.Send(empties);
    // Broken framing drops the connection; the bot comes back each time.
    for (const std::string& broken :
         {std::string("+12\0xx", 6), std::string(" 12\0xx", 6), std::string(ReceiveBufferSize, '9'),
          std::string("70000\0", 6), std::string("500\0unfinished")}) {
        server.Send(broken);
        if (broken.rfind("500", 0) == 0) {
            server.CloseClient(); // an unfinished packet, then the server goes
        }
        ASSERT_TRUE(server.Accept(15s)) << "no reconnect after " << broken.substr(0, 12);
        server.ReadPacket();
    }
    ASSERT_TRUE(bot->Running());
    // Another user is still served.
    send("good", {"CONNECT", MainChannel, "l", "good", "", "hi", "*", ClientVersion, "0"});
    send("good", {"TEXT", PrivateChannel, cp1251("!инфо"), cp1251("Велисара")});
    bool answered = false;
    for (int packet = 0; packet < 20 && !answered; ++packet) {
        const std::string got = server.ReadPacket();
        answered = got.find(std::string("\0good\0", 6)) != std::string::npos &&
                   Crypt(got.substr(got.find(std::string("\0good\0", 6)) + 6))
                           .find("Velisara v " + std::string(VersionNumber)) != std::string::npos;
    }
    EXPECT_TRUE(answered);
    // Nothing outside the home, and the stores keep their layout.
    for (const auto& folder : {home.Path().parent_path(), home.Path() / "Диалоги"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
        }
    }
    Records(home / "Flooders", 5, 9);
    Records(home / "LOXI", 0, 4);
}

std::size_t OpenDescriptors(pid_t pid) {
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++open;
    }
    return open;
}

TEST_F(Reliability, FilesOfTheHomeThatAreNotRegularFilesAreNeitherWaitedForNorRead) {
    // FIFOs that nobody writes, and a link to an endless device, at the names of the bot's files.
    for (const char* name : {"Stats", "LOXI", "FAQ.txt", "BOARD.txt", "WEATHER", "Диалоги/Вася.wrd"}) {
        std::filesystem::remove(home / name);
        ASSERT_EQ(::mkfifo((home / name).c_str(), 0600), 0) << name;
    }
    std::filesystem::remove(home / "Flooders");
    std::filesystem::create_symlink("/dev/zero", home / "Flooders");
    StartRelay();
    StartBot();
    bot->Expect("the connection", Contains(MadeLine()));
    auto peer = Peer("Вася");
    peer->Expect("the bot's CONNECT (there is no board)", [](const std::string& line) {
        return line.rfind("CONNECT\t", 0) == 0 && line.find("\t127.0.0.1/LOCALHOST\t") != std::string::npos;
    });
    peer->WriteLine("всем привет");
    peer->WriteLine("/msg Велисара !инфо");
    EXPECT_TRUE(peer->Expect("the reply", IsPrivateText));
    // The bot's descriptors at rest: a file it reads or saves just then is open for a moment, so the least
    // of a few looks.
    const auto atRest = [&] {
        std::size_t least = OpenDescriptors(bot->Pid());
        for (int look = 0; look < 10; ++look) {
            std::this_thread::sleep_for(20ms);
            least = std::min(least, OpenDescriptors(bot->Pid()));
        }
        return least;
    };
    const std::size_t open = atRest();
    // Requests that read the link and the FIFOs, and a talk that writes the dialogue log: each is taken,
    // and no descriptor stays open after them.
    for (const char* request : {"!рейтинг", "!топ10", "привет"}) {
        peer->WriteLine(std::string("/msg Велисара ") + request);
        EXPECT_TRUE(peer->Expect(std::string("the receipt of ") + request, StartsWith("RECEIVED\t")))
            << request;
    }
    EXPECT_EQ(atRest(), open);
    bot->Expect("why a store is not read", Contains("это не обычный файл"));
    bot->Signal(SIGTERM);
    EXPECT_EQ(bot->Wait(5s), 0) << bot->Everything();

    // The settings and a word file: the start fails at once, and says why.
    for (const char* name : {"Velisara.ini", "main.wrd"}) {
        SCOPED_TRACE(name);
        TempDir other;
        std::filesystem::copy(Data, other.Path(), std::filesystem::copy_options::recursive);
        std::filesystem::remove(other / name);
        ASSERT_EQ(::mkfifo((other / name).c_str(), 0600), 0);
        ChildProcess started("velisarad", {(Bin / "velisarad").string(), "--home", other.Path().string()});
        const auto status = started.Wait(5s);
        ASSERT_TRUE(status.has_value()) << "the start waits on the FIFO";
        EXPECT_EQ(*status, 1) << started.Everything();
        EXPECT_NE(started.Everything().find("это не обычный файл"), std::string::npos)
            << started.Everything();
    }
}

} // namespace
} // namespace velisara::test
