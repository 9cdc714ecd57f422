// Throughput of the session: common-channel messages through the dispatch with the statistics stores on
// disk, and private "!помощь" requests through to the reply. The statistics update is measured next to
// the same update done key by key (a file pass per key), and a whole common-channel message next to a bare
// loop that only writes and renames two files of the stores' sizes, on tmpfs and on the home folder's
// disk.
#include "SideBySide.h"
#include "app/Application.h"
#include "app/Bot.h"
#include "bot/Help.h"
#include "chat/ChatTables.h"
#include "chat/LogLines.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "stats/BotStores.h"
#include "stats/ChannelStats.h"
#include "stats/SeenStore.h"
#include "stats/UserStats.h"
#include "support/LogLineReference.h"
#include "support/Rc4Reference.h"
#include "wire/RC4.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

using namespace velisara;

// Where the stores are: 0 on tmpfs, 1 on the disk of the user's home folder.
std::filesystem::path Disk(std::int64_t which) {
    const char* home = std::getenv("HOME");
    return which == 0 ? std::filesystem::path("/dev/shm")
                      : std::filesystem::path(home != nullptr && *home != '\0' ? home : "/var/tmp");
}

const char* DiskName(std::int64_t which) {
    return which == 0 ? "tmpfs" : "home disk";
}

class Home {
public:
    explicit Home(const std::filesystem::path& folder) {
        std::string pattern = (folder / "velisara-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder in " + folder.string());
        }
        path = pattern;
    }
    ~Home() { std::filesystem::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::filesystem::path path;
};

std::string Packet(const std::string& message) {
    velisara::test::Rc4State state{};
    velisara::test::Rc4Init(state, DefaultProtocolKey);
    std::string cipher(message.size(), '\0');
    velisara::test::Rc4Crypt(state, reinterpret_cast<const std::uint8_t*>(message.data()),
                             reinterpret_cast<std::uint8_t*>(cipher.data()), message.size());
    const std::string rest = std::string("srv") + '\0' + cipher;
    return std::to_string(rest.size()) + '\0' + rest;
}

std::string Message(std::initializer_list<std::string_view> fields) {
    std::string text;
    JoinFields(fields, FieldDelimiter, FieldDelimiter, text);
    return text;
}

// The stores of a chat with the given number of users, as the bot writes them.
std::string FloodersText(int records) {
    std::string flooders = "1\r\n2\r\n3\r\n4\r\n5\r\n";
    for (int k = 1; k <= records; ++k) {
        flooders +=
            "\r\n[user" + std::to_string(k) + "]\r\nFrom=pc" + std::to_string(k) +
            "\r\nPosts=100\r\nSymbols=2000\r\nQuests=10\r\nExcls=10\r\nGoodSmiles=5\r\nBadSmiles=1\r\n";
    }
    return flooders;
}

const std::string StatsText =
    "[Statistika]\r\nPosts=1000\r\nSymbols=20000\r\nMaxUsers=10\r\nDate=1.1.2024\r\nTime=1:00:00\r\n";

// A Seen store of that many nicks, each seen once on the 20th.
std::string SeenText(int nicks) {
    std::string seen;
    for (int k = 1; k <= nicks; ++k) {
        seen += "[seen" + std::to_string(k) + "]\r\nStamp=" + std::to_string(2024 * 12 * 31 * 1440 + k) +
                "\r\nWhen=20.12.2024 10:00\r\nWhat=spoke\r\n";
    }
    return seen;
}

struct Bot {
    // seenNicks: with "!был" on and a Seen store of that many nicks; 0: off.
    explicit Bot(int records, std::int64_t disk = 0, int seenNicks = 0) : home(Disk(disk)) {
        if (seenNicks > 0) {
            home.Write("Velisara.ini", "[Extras]\r\nSeen=1\r\n");
            home.Write("Seen", SeenText(seenNicks));
        }
        home.Write("OUTERS", "");
        home.Write("BOARD.txt", "board\r\n");
        // The bot does not start without its word files; LOXI is there as in the sample home.
        home.Write("reacword.wrd", cp1251("ПРИВЕТ||Привет!\r\n"));
        home.Write("main.wrd", cp1251("ty _g||Понятно.\r\n"));
        home.Write("LOXI", "");
        home.Write("Flooders", FloodersText(records));
        home.Write("Stats", StatsText);
        Environment environment;
        environment.ProgramFolder = home.path;
        environment.CurrentFolder = home.path;
        environment.Time = &clock;
        environment.Transport = [this](std::span<const std::uint8_t> packet) { sentBytes += packet.size(); };
        app = std::make_unique<Application>(loop, window, environment);
        app->Start();
        Receive(Message(
            {"iChat", "1", "pc7", "CONNECT", MainChannel, "l", "user7", "", "hi", "*", ClientVersion, "0"}));
    }
    void Receive(const std::string& message) {
        const std::string packet = Packet(message);
        app->Started().Session.ReceiveBytes(AsBytes(packet));
    }
    Home home;
    HeadlessLoop loop;
    WindowState window;
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    std::size_t sentBytes = 0;
    std::unique_ptr<Application> app;
};

// The message of the last user of the store, the most work for a lookup by record.
struct LastWriter {
    explicit LastWriter(Bot& bot, std::int64_t records)
        : comp("pc" + std::to_string(records)), nick("user" + std::to_string(records)) {
        bot.Receive(Message(
            {"iChat", "1", comp, "CONNECT", MainChannel, "l", nick, "", "hi", "*", ClientVersion, "0"}));
    }
    std::string comp;
    std::string nick;
    std::string text = cp1251("всем привет :) как дела?");
};

void BM_CommonChannelMessage(benchmark::State& state) {
    Bot bot(static_cast<int>(state.range(0)), state.range(1));
    const LastWriter writer(bot, state.range(0));
    const std::string packet =
        Packet(Message({"iChat", "9", writer.comp, "TEXT", MainChannel, writer.text, "*"}));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet.data());
    for (auto _ : state) {
        bot.app->Started().Session.ReceiveBytes({bytes, packet.size()});
        bot.window.ClearLog();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(DiskName(state.range(1)));
}
BENCHMARK(BM_CommonChannelMessage)->ArgsProduct({{10, 100, 512}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The statistics update of one common-channel message, as the bot does it.
void BM_StatsUpdate(benchmark::State& state) {
    Bot bot(static_cast<int>(state.range(0)), state.range(1));
    const LastWriter writer(bot, state.range(0));
    BotStores& stores = bot.app->Started().Stores;
    const Clock& clock = *bot.app->Env().Time;
    for (auto _ : state) {
        UpdateChannelStats(stores, clock, writer.text, 0);
        UpdateUserStats(stores.FloodersStore, writer.comp, writer.nick, writer.text);
        SavePendingStats(stores);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(DiskName(state.range(1)));
}
BENCHMARK(BM_StatsUpdate)->ArgsProduct({{10, 100, 512}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same update key by key: every read is a pass over the file, every write a pass and a save.
void BM_StatsUpdateKeyByKey(benchmark::State& state) {
    Bot bot(static_cast<int>(state.range(0)), state.range(1));
    const LastWriter writer(bot, state.range(0));
    const IniFile stats(bot.app->Started().Stores.StatsPath(), false);
    const IniFile flooders(bot.app->Started().Stores.FloodersPath(), false);
    const auto count = static_cast<std::uint32_t>(writer.text.size());
    for (auto _ : state) {
        const std::int32_t symbols = stats.ReadInteger("Statistika", "Symbols", 0);
        const std::int32_t posts = stats.ReadInteger("Statistika", "Posts", 0);
        stats.WriteInteger("Statistika", "Posts", posts + 1);
        stats.WriteInteger("Statistika", "Symbols", static_cast<std::int32_t>(symbols + count));
        if (flooders.SectionExists(writer.nick)) {
            const std::string_view keys[6] = {"Posts", "Symbols",    "Quests",
                                              "Excls", "GoodSmiles", "BadSmiles"};
            const std::int32_t add[6] = {1, static_cast<std::int32_t>(count), 1, 0, 1, 0};
            std::int32_t values[6];
            for (int k = 0; k < 6; ++k) {
                values[k] = flooders.ReadInteger(writer.nick, keys[k], 0);
            }
            for (int k = 0; k < 6; ++k) {
                flooders.WriteInteger(writer.nick, keys[k], values[k] + add[k]);
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(DiskName(state.range(1)));
}
BENCHMARK(BM_StatsUpdateKeyByKey)->ArgsProduct({{10, 100, 512}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The floor of an update: a temporary file of each store's size written and renamed over the store.
void BM_BareWriteRename(benchmark::State& state) {
    const Home home(Disk(state.range(1)));
    const std::string stores[2] = {StatsText, FloodersText(static_cast<int>(state.range(0)))};
    const std::filesystem::path names[2] = {home.path / "Stats", home.path / "Flooders"};
    const std::filesystem::path temporary[2] = {home.path / "Stats.new", home.path / "Flooders.new"};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int fd = ::open(temporary[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 ||
                ::write(fd, stores[k].data(), stores[k].size()) != static_cast<ssize_t>(stores[k].size()) ||
                ::close(fd) != 0 || ::rename(temporary[k].c_str(), names[k].c_str()) != 0) {
                state.SkipWithError("cannot write");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(DiskName(state.range(1)));
}
BENCHMARK(BM_BareWriteRename)->ArgsProduct({{10, 100, 512}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_PrivateHelp(benchmark::State& state) {
    Bot bot(10);
    const std::string help = cp1251("!помощь");
    for (auto _ : state) {
        state.PauseTiming();
        bot.app->Started().Tables.Floods = FloodTable(); // no flood guard in the way
        state.ResumeTiming();
        bot.Receive(Message({"iChat", "9", "pc7", "TEXT", PrivateChannel, help, "x"}));
        bot.window.ClearLog();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrivateHelp)->Unit(benchmark::kMicrosecond);

// A plain command and a common-channel line, without "!был" and with it on over 10,000 seen nicks: what the
// last-seen records add to a message (a lookup; a save only when a record changes).
void BM_MessagesWithSeen(benchmark::State& state) {
    Bot bot(100, 0, static_cast<int>(state.range(0)));
    const LastWriter writer(bot, 100);
    const std::string line =
        Packet(Message({"iChat", "9", writer.comp, "TEXT", MainChannel, writer.text, "*"}));
    const std::string info =
        Packet(Message({"iChat", "9", writer.comp, "TEXT", PrivateChannel, cp1251("!инфо"), "x"}));
    for (auto _ : state) {
        state.PauseTiming();
        bot.app->Started().Tables.Floods = FloodTable(); // no flood guard in the way
        state.ResumeTiming();
        bot.app->Started().Session.ReceiveBytes(AsBytes(line));
        bot.app->Started().Session.ReceiveBytes(AsBytes(info));
        bot.window.ClearLog();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "without !был" : "!был over 10,000 nicks");
}
BENCHMARK(BM_MessagesWithSeen)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A save of the Seen store of 10,000 nicks after one record changed: what a changed record costs the next
// save of the statistics (made at most every 50 ms, and less often when saves take long).
void BM_SeenSave(benchmark::State& state) {
    Home home(Disk(state.range(0)));
    home.Write("Seen", SeenText(10000));
    SeenStore seen(home.path / "Seen");
    int minute = 0;
    for (auto _ : state) {
        seen.Note("seen1", SeenRecord::Deed::Spoke, LocalTime{2024, 12, 21, 14, (minute++) % 60, 0, 0, 6});
        seen.SavePending();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(DiskName(state.range(0)));
}
BENCHMARK(BM_SeenSave)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The log lines of a busy chat, as the bot logs them: a private request and its reply of several lines, a
// common-channel line with a smile, a newcomer, a receipt; with the sample's smile table.
struct LogSample {
    SmileTable Smiles = LoadSmiles(VELISARA_DATA_DIR);
    std::vector<std::string> Texts = {
        cp1251("<Вася><Велисара> !помощь"),
        cp1251("<Велисара><Вася> ") + ReplyHelp(),
        cp1251("<Петя> сообщение номер 5 для всех, чтобы журнал рос :)"),
        cp1251("Появляется Коля. hello"),
        cp1251("Вася : received"),
        cp1251("<Маша> [b]важно[/b] — кто идёт обедать? ;)"),
    };
};

// Making the window's line and the console's text of each entry, one replacement at a time.
void BM_LogLineStepByStep(benchmark::State& state) {
    const LogSample sample;
    for (auto _ : state) {
        for (const std::string& text : sample.Texts) {
            benchmark::DoNotOptimize(test::MakeLogLineStepByStep(text, "blue", "12:34:56", sample.Smiles));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample.Texts.size()));
}
BENCHMARK(BM_LogLineStepByStep);

// The same, made in one go.
void BM_LogLineInOneGo(benchmark::State& state) {
    const LogSample sample;
    for (auto _ : state) {
        for (const std::string& text : sample.Texts) {
            benchmark::DoNotOptimize(MakeLogLine(text, "blue", "12:34:56", sample.Smiles));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample.Texts.size()));
}
BENCHMARK(BM_LogLineInOneGo);

// Only the console's text, as a headless bot makes it.
void BM_LogLinePlainOnly(benchmark::State& state) {
    const LogSample sample;
    for (auto _ : state) {
        for (const std::string& text : sample.Texts) {
            benchmark::DoNotOptimize(MakeLogLine(text, "blue", "12:34:56", sample.Smiles, {.Html = false}));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample.Texts.size()));
}
BENCHMARK(BM_LogLinePlainOnly);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velisara::bench::SideBySide figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    figures.PrintRatio("log line for window and console, in one go / step by step", "BM_LogLineInOneGo",
                       "BM_LogLineStepByStep", ">= 3", true);
    for (const int disk : {0, 1}) {
        for (const int records : {10, 100, 512}) {
            const std::string args = "/" + std::to_string(records) + "/" + std::to_string(disk);
            figures.PrintRatio(std::string("stats update / key by key, ") + std::to_string(records) +
                                   " records, " + DiskName(disk),
                               "BM_StatsUpdate" + args, "BM_StatsUpdateKeyByKey" + args, ">= 10", true);
        }
        const std::string args = "/512/" + std::to_string(disk);
        figures.PrintRatio(std::string("common-channel message / bare write+rename, 512, ") + DiskName(disk),
                           "BM_CommonChannelMessage" + args, "BM_BareWriteRename" + args, "<= 1.25", false);
    }
    benchmark::Shutdown();
    return 0;
}
