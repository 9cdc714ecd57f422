// Any message through the whole incoming dispatch of a started bot in a temporary home: no packet over the
// send limit goes out, no file appears outside the home's own names, and the stores keep their layout.
//
// One bot is started and kept; before each input it is put back as the start left it (a start for every
// input cost most of the time). With VELISARA_FUZZ_COMPARE=1 every input also goes to a bot started for it
// alone, and the two must send, log and store the same: that is what proves the putting back.
#include "app/Application.h"
#include "app/Bot.h"
#include "chat/BotIdentity.h"
#include "chat/ChatTables.h"
#include "chat/HomeFiles.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/IniFile.h"
#include "core/KeptIniFile.h"
#include "core/Random.h"
#include "core/TextFile.h"
#include "net/MainLoop.h"
#include "services/ShareScan.h"
#include "services/WeatherDownload.h"
#include "session/IncomingDispatch.h"
#include "stats/Activity.h"
#include "stats/BotStores.h"
#include "stats/ChannelStats.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace velisara;

// The home's files as each input starts with them.
constexpr const char* DialogueFolder = "Диалоги";
// What a bot may add to it: everything else is a finding.
constexpr const char* AddedNames[] = {"Stats", "Activity", "Seen", "Tell", DialogueFolder};
// The settings turn the extras on, so that their commands and records meet the inputs too.
const std::pair<const char*, const char*> HomeFiles[] = {
    {"OUTERS", ""},
    {"BOARD.txt", "board\r\n"},
    {"Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n"},
    {"LOXI", ""},
    {"reacword.wrd", "ПРИВЕТ||hi\r\n"},
    {"main.wrd", "ty _g||ok\r\n"},
    {"Velisara.ini", "[Extras]\r\nTell=1\r\nSeen=1\r\n"},
};

// A home in memory (tmpfs when the machine has one), set back between inputs by writing again only what an
// input changed: a home made anew for every input made the target a disk benchmark. The checks go through
// a descriptor of the folder, so that the usual input costs a few stat calls.
struct World {
    std::filesystem::path home;
    int folder = -1; // the home, open
    FixedClock clock{LocalTime{2024, 12, 21, 14, 3, 27, 0, 6}};
    ScriptedRandom random;
    // Each home file as last written here. A bot replaces a store by renaming a new file over it, so a file
    // of the same inode, size and time is the one written.
    struct Version {
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        bool operator==(const Version& other) const {
            return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    std::array<Version, std::size(HomeFiles)> written{};
    // The two folders as the last reset left them. On tmpfs a folder's size counts its entries, and the bot
    // only ever adds entries (its temporary files go again), so a folder of the same size and time has the
    // same entries.
    bool onTmpfs = false;
    std::optional<std::pair<Version, Version>> folders;

    World() {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "velisara-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        folder = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct statfs kind {};
        onTmpfs = ::statfs(home.c_str(), &kind) == 0 && kind.f_type == TMPFS_MAGIC;
    }
    ~World() {
        ::close(folder);
        std::filesystem::remove_all(home);
    }

    // The version of a name in the home (a missing one has size -1).
    Version VersionOf(const char* name) const {
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return {};
        }
        return {status.st_ino, S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) ? status.st_size : -2,
                status.st_mtim};
    }
    std::size_t IndexOf(std::string_view name) const {
        for (std::size_t k = 0; k < std::size(HomeFiles); ++k) {
            if (name == HomeFiles[k].first) {
                return k;
            }
        }
        return std::size(HomeFiles);
    }

    // The names in a folder, without "." and "..".
    static std::vector<std::string> Entries(const std::filesystem::path& path) {
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(path.c_str())) {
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
    // Removes the dialogue logs (the folder is made again if it is something else).
    void EmptyDialogueFolder() const {
        const int fd = ::openat(folder, DialogueFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            if (fd >= 0) {
                ::close(fd);
            }
            std::filesystem::remove_all(home / DialogueFolder);
            std::filesystem::create_directory(home / DialogueFolder);
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        for (const std::string& name : names) {
            if (::unlinkat(::dirfd(listing), name.c_str(), 0) != 0) {
                std::filesystem::remove_all(home / DialogueFolder / name);
            }
        }
        ::closedir(listing);
    }
    bool HomeUntouched() const { return onTmpfs && folders && folders->first == VersionOf("."); }
    bool FoldersUntouched() const { return HomeUntouched() && folders->second == VersionOf(DialogueFolder); }
    void Reset() {
        const bool untouched = FoldersUntouched();
        for (std::size_t k = 0; k < std::size(HomeFiles); ++k) {
            const auto& [name, text] = HomeFiles[k];
            if (VersionOf(name) == written[k] && written[k].size >= 0) {
                continue; // untouched by the last input
            }
            if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(home / name))) {
                std::filesystem::remove_all(home / name);
            }
            const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const std::size_t length = std::strlen(text);
            if (fd < 0 || ::write(fd, text, length) != static_cast<ssize_t>(length)) {
                std::abort(); // the harness cannot set its home up
            }
            ::close(fd); // in place: the folder stays
            written[k] = VersionOf(name);
        }
        if (untouched) {
            return; // no entry came or went; the files are set back above
        }
        // The check after the input found no other names in the home.
        for (const char* name : AddedNames) {
            if (name != std::string_view(DialogueFolder) && ::unlinkat(folder, name, 0) != 0 &&
                errno == EISDIR) {
                std::filesystem::remove_all(home / name);
            }
        }
        if (!folders || folders->second != VersionOf(DialogueFolder)) {
            EmptyDialogueFolder();
        }
        folders = std::pair{VersionOf("."), VersionOf(DialogueFolder)};
    }
};

// Each file of the home and of its dialogue folder with its bytes, for the comparison.
std::map<std::string, std::string> Contents(const std::filesystem::path& home) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), home).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// The loop is never run, as in a bot whose main loop is busy with this message: what is posted to it or
// timed on it would come after the input, so it is dropped.
class UnrunLoop : public MainLoop {
public:
    void Post(Task) override {}
    TimerId StartTimer(std::chrono::milliseconds, bool, Task) override { return next_++; }
    void StopTimer(TimerId) override {}
    void Watch(int, unsigned, Watcher) override {}
    void ChangeWatch(int, unsigned) override {}
    void Unwatch(int) override {}
    void Quit() override {}

private:
    std::atomic<TimerId> next_{1};
};

// What went out for one input.
struct Sent {
    std::size_t largest = 0;
    bool keep = false; // the packets themselves, for the comparison
    std::string packets;
};

// A started bot and what the start left in the parts of its state that messages change.
class StartedBot {
public:
    StartedBot(World& world, Sent& sent) : app_(loop_, window_, MakeEnvironment(world, sent)) {
        app_.Start();
        windowAtStart_ = window_;
        identityAtStart_ = app_.Started().Identity;
        userCountAtStart_ = app_.Started().Tables.UserCount;
        failingAtStart_ = app_.Started().Stores.FailingStores;
        daysAtStart_ = app_.Started().Weather.Days;
        loadingAtStart_ = app_.Started().Weather.Loading;
        counterAtStart_ = app_.Started().Session.Counter;
    }
    // A scan asked by the input has run on the bot's worker thread: it ends here, within the input, so that
    // nothing of it is still running, or half freed, when the fuzzer checks the memory for leaks.
    ~StartedBot() {
        if (!app_.Started().Scanner.Finish(std::chrono::seconds(10)) ||
            !app_.Started().Weather.Finish(std::chrono::seconds(10))) {
            std::fprintf(stderr, "A worker of the bot did not end within 10 s.\n");
            std::abort();
        }
    }

    Bot& Running() { return app_.Started(); }

    // False when the bot cannot be put back and must be made again: it was asked to end, or it gave work
    // to a background thread (a download, a scan), whose jobs and results would otherwise reach later
    // inputs, and pile up.
    bool PutBack() {
        if (app_.Started().End.Requested() || app_.Started().Weather.Used() ||
            app_.Started().Scanner.Used()) {
            return false;
        }
        window_ = windowAtStart_;
        app_.Started().Identity = identityAtStart_;
        ChatTables& tables = app_.Started().Tables;
        tables.UserCount = userCountAtStart_;
        // A start leaves the flood table empty, and only its first FloodCount slots are ever written.
        std::fill_n(tables.Floods.Records.begin(), tables.Floods.FloodCount, FloodRecord{});
        tables.Floods.FloodCount = 0;
        tables.Users.Clear();
        app_.Started().Weather.Days = daysAtStart_;
        app_.Started().Weather.Loading = loadingAtStart_;
        app_.Started().Session.Counter = counterAtStart_;
        // The stores read their files afresh: the home was set back under them.
        BotStores& stores = app_.Started().Stores;
        stores.FailingStores = failingAtStart_;
        stores.StatsStore = KeptIniFile(stores.StatsStore.Path(), false);
        stores.FloodersStore = KeptIniFile(stores.FloodersStore.Path(), false);
        stores.NeloxStore = KeptIniFile(stores.NeloxStore.Path(), false);
        stores.Seen = SeenStore(stores.Seen.Path());
        stores.Tell = WaitingMessages(stores.Tell.Path());
        stores.UnreadableStores.clear();
        stores.PendingActivity = {};
        app_.Started().Scanner.ScansAsked.clear();
        return true;
    }

    const WindowState& Window() const { return window_; }

private:
    static Environment MakeEnvironment(World& world, Sent& sent) {
        Environment environment;
        environment.ProgramFolder = world.home;
        environment.CurrentFolder = world.home;
        environment.Time = &world.clock;
        environment.Draw = &world.random;
        // No host name a fuzzer makes up goes to the system's name servers, and no scan reaches the network:
        // without time for it a scan finds nothing at once.
        environment.ResolveHost = [](const std::string&) -> std::vector<std::string> { return {}; };
        environment.ScanTimeout = std::chrono::milliseconds(0);
        environment.Transport = [&sent](std::span<const std::uint8_t> packet) {
            const std::uint8_t* bytes = packet.data();
            const std::size_t count = packet.size();
            sent.largest = std::max(sent.largest, count);
            if (sent.keep) {
                sent.packets.append(std::to_string(count)).append(":");
                sent.packets.append(reinterpret_cast<const char*>(bytes), count);
            }
        };
        return environment;
    }

    UnrunLoop loop_;
    WindowState window_;
    Application app_;
    WindowState windowAtStart_;
    BotIdentity identityAtStart_;
    int userCountAtStart_ = 0;
    std::vector<std::string> failingAtStart_;
    WeatherDays daysAtStart_{};
    bool loadingAtStart_ = false;
    std::int64_t counterAtStart_ = 0;
};

World& TheWorld() {
    static World world;
    return world;
}

// Messages separated by 0xFF; within each, the fields as they come.
void Feed(StartedBot& bot, std::string_view input) {
    BotStores& stores = bot.Running().Stores;
    std::size_t at = 0;
    for (int n = 0; n < 32 && at <= input.size(); ++n) {
        const std::size_t end = std::min(input.find('\xFF', at), input.size());
        try {
            bot.Running().Dispatch.Dispatch(input.substr(at, end - at));
        } catch (const std::exception&) {
            // As the packet processing does: the message's handling ends there.
        }
        // The statistics are saved once a delivery is handled: here every eight messages and at the end.
        if (n % 8 == 7 || end >= input.size()) {
            SavePendingStats(stores);
        }
        // By the minute in the bot; here at the end of one input in eight, chosen by the input itself so that
        // a fresh bot given the same input saves as the kept one does (a save for every input cost a fifth of
        // the target's speed).
        if (end >= input.size() && input.size() % 8 == 0) {
            SavePendingActivity(stores);
        }
        at = end + 1;
    }
}

// The home holds only its own names, and Flooders keeps its layout: five preamble lines, then nine lines a
// record.
void CheckHome(World& world) {
    if (!world.HomeUntouched()) {
        // On tmpfs a folder's size grows by 20 an entry, and a bot only adds entries: when the two files it
        // may add account for the growth since the reset (which removed them), there is no other.
        std::size_t added = 0;
        for (const char* name : AddedNames) {
            added += name != std::string_view(DialogueFolder) && world.VersionOf(name).size != -1 ? 1 : 0;
        }
        if (!world.onTmpfs ||
            world.VersionOf(".").size != world.folders->first.size + 20 * static_cast<off_t>(added)) {
            for (const std::string& name : World::Entries(world.home)) {
                if (world.IndexOf(name) == std::size(HomeFiles) &&
                    std::find(std::begin(AddedNames), std::end(AddedNames), name) == std::end(AddedNames)) {
                    std::abort();
                }
            }
        }
    }
    if (world.VersionOf(FloodersFileName) == world.written[world.IndexOf(FloodersFileName)]) {
        return; // as the reset wrote it
    }
    const auto lines = ReadTextLines(world.home / FloodersFileName);
    if (lines.size() < 5 || (lines.size() - 5) % 9 != 0) {
        std::abort();
    }
    for (std::size_t k = 5; k + 8 < lines.size(); k += 9) {
        if (!lines[k].empty() || lines[k + 1].empty() || lines[k + 1][0] != '[' ||
            lines[k + 3].rfind("Posts=", 0) != 0) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool compare = [] {
        const char* value = std::getenv("VELISARA_FUZZ_COMPARE");
        return value && std::string_view(value) == "1";
    }();
    static Sent sent;
    static std::unique_ptr<StartedBot> kept;
    World& world = TheWorld();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (!kept) {
        world.Reset();
        kept = std::make_unique<StartedBot>(world, sent);
    }
    sent = Sent{0, compare, {}};
    Feed(*kept, input);
    if (sent.largest > SendBufferSize) {
        std::abort();
    }
    CheckHome(world);

    if (compare) {
        const Sent keptSent = sent;
        const auto keptLog = kept->Window().LogLines;
        const auto keptItems = kept->Window().UserItems();
        const auto keptFiles = Contents(world.home);
        world.Reset();
        sent = Sent{0, true, {}};
        // In the same home, set back again; the kept bot holds nothing of it between messages.
        StartedBot fresh(world, sent);
        Feed(fresh, input);
        const auto freshFiles = Contents(world.home);
        const std::pair<const char*, bool> differences[] = {
            {"the packets sent", sent.packets != keptSent.packets},
            {"the log", fresh.Window().LogLines != keptLog},
            {"the user list", fresh.Window().UserItems() != keptItems},
            {"the home's files", freshFiles != keptFiles},
        };
        for (const auto& [what, differs] : differences) {
            if (differs) {
                std::fprintf(stderr, "The kept bot and a fresh one differ in %s.\n", what);
                // Which files, as each bot left them.
                for (const auto& [name, text] : keptFiles) {
                    const auto other = freshFiles.find(name);
                    if (other == freshFiles.end() || other->second != text) {
                        std::fprintf(stderr, "  %s: kept %zu bytes, fresh %s\n", name.c_str(), text.size(),
                                     other == freshFiles.end()
                                         ? "none"
                                         : std::to_string(other->second.size()).c_str());
                    }
                }
                for (const auto& [name, text] : freshFiles) {
                    if (keptFiles.find(name) == keptFiles.end()) {
                        std::fprintf(stderr, "  %s: only the fresh bot's, %zu bytes\n", name.c_str(),
                                     text.size());
                    }
                }
                std::abort();
            }
        }
    }

    // Set back for the next input now rather than before it: what this input made is freed within its own
    // run, so that the fuzzer's per-input leak check (which scans the whole heap) runs only when something
    // really stays.
    // A bot that cannot be put back goes first, before the home is set back: what it saves as it ends (the
    // posts by the hour not yet saved) must not be there for the next input.
    if (!kept->PutBack()) {
        kept.reset();
    }
    world.Reset();
    if (!kept) {
        kept = std::make_unique<StartedBot>(world, sent);
    }
    sent = Sent{};
    return 0;
}
