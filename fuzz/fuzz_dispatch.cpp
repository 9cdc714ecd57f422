// Any message through the whole incoming dispatch of a fresh bot in a temporary home: no packet over the
// send limit goes out, no file appears outside the home's own names, and the stores keep their layout.
#include "app/Application.h"
#include "core/TextFile.h"
#include "session/IncomingDispatch.h"
#include "stats/ChannelStats.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using namespace velisara;

struct World {
    std::filesystem::path home;
    HeadlessLoop loop;
    WindowState window;
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    ScriptedRandom random;
    std::size_t largest = 0;

    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velisara-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
    }
    ~World() { std::filesystem::remove_all(home); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(home / name, std::ios::binary) << text;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = TheWorld();
    for (const auto& entry : std::filesystem::directory_iterator(world.home)) {
        std::filesystem::remove_all(entry.path());
    }
    world.Write("OUTERS", "");
    world.Write("BOARD.txt", "board\r\n");
    world.Write("Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n");
    world.Write("LOXI", "");
    world.Write("reacword.wrd", "ПРИВЕТ||hi\r\n");
    world.Write("main.wrd", "ty _g||ok\r\n");
    std::filesystem::create_directory(world.home / "Диалоги");
    Environment environment;
    environment.ProgramFolder = world.home;
    environment.CurrentFolder = world.home;
    environment.Time = &world.clock;
    environment.Draw = &world.random;
    environment.Transport = [&](const std::uint8_t*, std::size_t count) {
        world.largest = std::max(world.largest, count);
    };
    Application app(world.loop, world.window, environment);
    app.Start();
    // Messages separated by 0xFF; within each, the fields as they come.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (int n = 0; n < 32 && at <= input.size(); ++n) {
        const std::size_t end = std::min(input.find('\xFF', at), input.size());
        try {
            DispatchMessage(app.State(), input.substr(at, end - at));
            SavePendingStats(app.State());
        } catch (const std::exception&) {
            // As the packet processing does: the message's handling ends there.
        }
        at = end + 1;
    }
    if (world.largest > SendBufferSize) {
        std::abort();
    }
    static const std::set<std::string> known = {"OUTERS",  "BOARD.txt",    "Flooders",
                                                "LOXI",    "reacword.wrd", "main.wrd",
                                                "Диалоги", "Stats",        "Velisara.ini"};
    for (const auto& entry : std::filesystem::directory_iterator(world.home)) {
        if (!known.count(entry.path().filename().string())) {
            std::abort();
        }
    }
    // Flooders: five preamble lines, then nine lines a record.
    const auto lines = ReadTextLines(world.home / "Flooders");
    if (lines.size() < 5 || (lines.size() - 5) % 9 != 0) {
        std::abort();
    }
    for (std::size_t k = 5; k + 8 < lines.size(); k += 9) {
        if (!lines[k].empty() || lines[k + 1].empty() || lines[k + 1][0] != '[' ||
            lines[k + 3].rfind("Posts=", 0) != 0) {
            std::abort();
        }
    }
    return 0;
}
