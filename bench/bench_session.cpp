// Throughput of the session: common-channel messages through the dispatch with the statistics stores on
// disk, and private "!помощь" requests through to the reply.
#include "app/Application.h"
#include "core/Cp1251.h"
#include "wire/RC4.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

namespace {

using namespace velisara;

class Home {
public:
    Home() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velisara-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Home() { std::filesystem::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::filesystem::path path;
};

std::string Packet(const std::string& message) {
    Rc4State state{};
    Rc4Init(state, DefaultProtocolKey);
    std::string cipher(message.size(), '\0');
    Rc4Crypt(state, reinterpret_cast<const std::uint8_t*>(message.data()),
             reinterpret_cast<std::uint8_t*>(cipher.data()), message.size());
    const std::string rest = std::string("srv") + '\0' + cipher;
    return std::to_string(rest.size()) + '\0' + rest;
}

std::string Message(std::initializer_list<std::string_view> fields) {
    std::string text;
    JoinFields(fields, FieldDelimiter, FieldDelimiter, text);
    return text;
}

struct Bot {
    explicit Bot(int records) {
        home.Write("OUTERS", "");
        home.Write("BOARD.txt", "board\r\n");
        // The bot does not start without its word files; LOXI is there as in the sample home.
        home.Write("reacword.wrd", cp1251("ПРИВЕТ||Привет!\r\n"));
        home.Write("main.wrd", cp1251("ty _g||Понятно.\r\n"));
        home.Write("LOXI", "");
        // A store of the given number of records, as the bot writes them.
        std::string flooders = "1\r\n2\r\n3\r\n4\r\n5\r\n";
        for (int k = 1; k <= records; ++k) {
            flooders +=
                "\r\n[user" + std::to_string(k) + "]\r\nFrom=pc" + std::to_string(k) +
                "\r\nPosts=100\r\nSymbols=2000\r\nQuests=10\r\nExcls=10\r\nGoodSmiles=5\r\nBadSmiles=1\r\n";
        }
        home.Write("Flooders", flooders);
        home.Write("Stats", "[Statistika]\r\nPosts=1000\r\nSymbols=20000\r\nMaxUsers=10\r\nDate=1.1."
                            "2024\r\nTime=1:00:00\r\n");
        Environment environment;
        environment.ProgramFolder = home.path;
        environment.CurrentFolder = home.path;
        environment.Time = &clock;
        environment.Transport = [this](const std::uint8_t*, std::size_t count) { sentBytes += count; };
        app = std::make_unique<Application>(loop, window, environment);
        app->Start();
        Receive(Message(
            {"iChat", "1", "pc7", "CONNECT", MainChannel, "l", "user7", "", "hi", "*", ClientVersion, "0"}));
    }
    void Receive(const std::string& message) {
        const std::string packet = Packet(message);
        app->State().Protocol->ReceiveBytes(reinterpret_cast<const std::uint8_t*>(packet.data()),
                                            packet.size());
    }
    Home home;
    HeadlessLoop loop;
    WindowState window;
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    std::size_t sentBytes = 0;
    std::unique_ptr<Application> app;
};

void BM_CommonChannelMessage(benchmark::State& state) {
    Bot bot(static_cast<int>(state.range(0)));
    // The writer's record is the last one of the store, the most work for a lookup by section.
    const std::string writer = "pc" + std::to_string(state.range(0));
    bot.Receive(Message({"iChat", "1", writer, "CONNECT", MainChannel, "l",
                         "user" + std::to_string(state.range(0)), "", "hi", "*", ClientVersion, "0"}));
    const std::string packet =
        Packet(Message({"iChat", "9", writer, "TEXT", MainChannel, "всем привет :) как дела?", "*"}));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet.data());
    for (auto _ : state) {
        bot.app->State().Protocol->ReceiveBytes(bytes, packet.size());
        bot.app->State().Window().ClearLog();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommonChannelMessage)->Arg(10)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_PrivateHelp(benchmark::State& state) {
    Bot bot(10);
    const std::string help = cp1251("!помощь");
    for (auto _ : state) {
        state.PauseTiming();
        bot.app->State().FloodTable = TFloodTable(); // no flood guard in the way
        state.ResumeTiming();
        bot.Receive(Message({"iChat", "9", "pc7", "TEXT", PrivateChannel, help, "x"}));
        bot.app->State().Window().ClearLog();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrivateHelp)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
