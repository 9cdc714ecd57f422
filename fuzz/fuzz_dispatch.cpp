// Any message through the whole incoming dispatch of a fresh bot in a temporary home: no packet over the
// send limit goes out, no file appears outside the home's own names, and the stores keep their layout.
#include "app/Application.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "session/IncomingDispatch.h"
#include "stats/ChannelStats.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <vector>

namespace {

using namespace velisara;

// The home's files as each input starts with them.
const std::pair<const char*, const char*> HomeFiles[] = {
    {"OUTERS", ""}, {"BOARD.txt", "board\r\n"},         {"Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n"},
    {"LOXI", ""},   {"reacword.wrd", "ПРИВЕТ||hi\r\n"}, {"main.wrd", "ty _g||ok\r\n"},
};

// A home in memory (tmpfs when the machine has one), set back between inputs by writing again only what an
// input changed: a home made anew for every input made the target a disk benchmark.
struct World {
    std::filesystem::path home;
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    ScriptedRandom random;
    std::size_t largest = 0;
    std::map<std::string, FileVersion> written; // each home file as last written here
    // The two folders as the last reset left them. On tmpfs a folder's size counts its entries, and the bot
    // only ever adds entries (its temporary files go again), so a folder of the same size and time has the
    // same entries.
    bool onTmpfs = false;
    std::optional<std::pair<std::string, std::string>> folders;

    World() {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "velisara-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        struct statfs kind {};
        onTmpfs = ::statfs(home.c_str(), &kind) == 0 && kind.f_type == TMPFS_MAGIC;
    }
    ~World() { std::filesystem::remove_all(home); }

    // The names in a folder, without "." and "..".
    static std::vector<std::string> Entries(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") {
                    names.emplace_back(name);
                }
            }
            ::closedir(listing);
        }
        return names;
    }
    static std::string Signature(const std::filesystem::path& folder) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) {
            return {};
        }
        return std::to_string(status.st_size) + "/" + std::to_string(status.st_nlink) + "/" +
               std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    }
    bool FoldersUntouched() const {
        return onTmpfs && folders && folders->first == Signature(home) &&
               folders->second == Signature(home / "Диалоги");
    }
    void Reset() {
        const bool untouched = FoldersUntouched();
        std::set<std::string> kept;
        for (const auto& [name, text] : HomeFiles) {
            kept.insert(name);
            const std::filesystem::path path = home / name;
            const auto found = written.find(name);
            if (found != written.end() && VersionOfFile(path) == found->second) {
                continue; // untouched by the last input
            }
            if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
                std::filesystem::remove_all(path);
            }
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text; // in place: the folder stays

            written[name] = *VersionOfFile(path);
        }
        if (untouched) {
            return; // no entry came or went; the files are set back above
        }
        for (const std::string& name : Entries(home)) {
            if (name == "Диалоги" &&
                std::filesystem::is_directory(std::filesystem::symlink_status(home / name))) {
                for (const std::string& log : Entries(home / name)) {
                    std::filesystem::remove_all(home / name / log);
                }
            } else if (!kept.count(name)) {
                std::filesystem::remove_all(home / name);
            }
        }
        std::filesystem::create_directory(home / "Диалоги");
        folders = std::pair{Signature(home), Signature(home / "Диалоги")};
    }
};

World& TheWorld() {
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = TheWorld();
    world.Reset();
    Environment environment;
    environment.ProgramFolder = world.home;
    environment.CurrentFolder = world.home;
    environment.Time = &world.clock;
    environment.Draw = &world.random;
    environment.Transport = [&](const std::uint8_t*, std::size_t count) {
        world.largest = std::max(world.largest, count);
    };
    // A loop and a window of the input's own: nothing one input left in them reaches the next.
    HeadlessLoop loop;
    WindowState window;
    Application app(loop, window, environment);
    app.Start();
    // Messages separated by 0xFF; within each, the fields as they come.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (int n = 0; n < 32 && at <= input.size(); ++n) {
        const std::size_t end = std::min(input.find('\xFF', at), input.size());
        try {
            DispatchMessage(app.State(), input.substr(at, end - at));
        } catch (const std::exception&) {
            // As the packet processing does: the message's handling ends there.
        }
        // The statistics are saved once a delivery is handled: here every eight messages and at the end.
        if (n % 8 == 7 || end >= input.size()) {
            SavePendingStats(app.State());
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
