// The bot's shared state: its identity, the user table, the flood table, the dictionaries, the smiles, the
// protocol object and the window, with the small helpers that every feature uses on them. One is made at
// start-up (tests make a fresh one each time); every feature takes it by reference, and everything on it
// runs on the main loop.
#pragma once

#include "chat/BotProtocol.h"
#include "chat/ChatLog.h"
#include "chat/FloodTable.h"
#include "chat/HomeFiles.h"
#include "chat/Users.h"
#include "chat/WeatherDays.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/IniFile.h"
#include "core/KeptIniFile.h"
#include "core/Random.h"
#include "net/Connection.h"
#include "net/HostLookup.h"
#include "net/HttpClient.h"
#include "net/MainLoop.h"
#include "net/WorkerThread.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

// Common-channel posts by hour of the day (0 to 23) and by day of the week (Monday first).
struct ActivityCounts {
    std::array<std::int64_t, 24> Hours{};
    std::array<std::int64_t, 7> Weekdays{};
    bool Empty() const {
        for (const std::int64_t count : Hours) {
            if (count != 0) {
                return false;
            }
        }
        return true; // every post counts in both
    }
};

struct Environment {
    // Where "Velisara.ini", the word files and the stores are.
    std::filesystem::path ProgramFolder;
    // Where "BOARD.txt" and "OUTERS" are opened by bare name.
    std::filesystem::path CurrentFolder;
    // A line for the log at the start about where the home folder is (CP1251), or nothing.
    std::string HomeNote;
    const Clock* Time = nullptr;
    Random* Draw = nullptr;
    ConnectionTiming Timing;
    HttpLimits WeatherLimits;
    // The shortest time between two saves of the statistics stores: the counts of the messages in between
    // gather in memory (zero: saved after every read from the server). Quitting saves what is gathered.
    std::chrono::milliseconds StatsSaveGap{0};
    // The shortest time between two saves of "Activity", whose counts gather in memory meanwhile (a kill
    // loses at most this much of them). Quitting saves what is gathered.
    std::chrono::milliseconds ActivitySaveGap{60000};
    // A minute of the "ReportEvery" setting (tests make it shorter).
    std::chrono::milliseconds ReportMinute{60000};
    // The longest a share scan may take, from its start (a scan waits for the ones asked before it) to the
    // reply, the look-up of a host name included.
    std::chrono::milliseconds ScanTimeout{5000};
    // How a share scan looks a host name up (the system's resolver when not set).
    HostResolver ResolveHost;
    // When set, every packet goes here and no connection is made (for tests of what the bot sends).
    TProtocol::Transport Transport;
};

class BotState {
    // First, so that the members below may use them from their initialisation on.
    MainLoop& loop_;
    WindowState& window_;
    Environment environment_;
    SystemRandom systemRandom_;

public:
    // Without a clock or a random source in the environment, the system's are used.
    BotState(MainLoop& loop, WindowState& window, Environment environment);
    BotState(const BotState&) = delete;
    BotState& operator=(const BotState&) = delete;

    // Logs a CP1251 text in an HTML colour.
    void Log(std::string_view text, std::string_view colour);
    // The status of the first status button that is down ('0' to '3'); StatusChar keeps it.
    char ReadStatusChar();
    // True when a sender is the bot itself: packets carry the protocol's computer-name text, which differs
    // from CompName when the setting is missing.
    bool IsBot(std::string_view sender) const;
    // The text with the remote shutdown phrase blotted out, for logs and the tray hint.
    std::string MaskSecret(std::string text) const;
    // Ends the program once the current message is handled, without the quitting steps.
    void RequestEnd();
    bool EndRequested() const { return endRequested_; }
    // UserCount up or down by one, shown in the users label.
    void ChangeUserCount(int change);
    // A message box, or a log line where the front end has none.
    void ShowMessageBox(const std::string& text);
    // Logs the bot's reply to nick's private message addressed to addressee, or that it was too long to go
    // out.
    void LogReply(std::string_view addressee, std::string_view nick, const std::string& reply, bool tooLong);
    // Ends the background work: a download or scan under way is given up and its result dropped.
    void StopBackgroundWork();
    // A store or log (named as the operator knows it: "Stats", "LOXI", "Диалоги", CP1251) could not be
    // written: logged as «Не удаётся записать WHAT: reason» the first time, and not again until a write of
    // it succeeds (StoreWritten). what may name the file itself; it defaults to the store.
    void StoreWriteFailed(std::string_view store, const std::exception& error, std::string_view what = {});
    // A write of the store succeeded; lostCounts messages went uncounted while it failed, because more
    // were waiting for it than a kept store holds (logged when there are any).
    void StoreWritten(std::string_view store, std::uint64_t lostCounts = 0);
    // A store does not fit its layout, so that a command that lists from it stays silent: logged as
    // «Не удаётся прочитать STORE: строка 17: «Posts=x» — не целое число …» once for each such finding, and
    // again after a reply from it succeeds (StoreReadable).
    void StoreUnreadable(std::string_view store, const std::exception& error);
    void StoreReadable(std::string_view store);

    std::filesystem::path StatsPath() const;
    std::filesystem::path FloodersPath() const;
    std::filesystem::path SettingsPath() const;
    std::filesystem::path WeatherPath() const;
    std::filesystem::path ActivityPath() const;
    // Every file the bot saves whole (the settings and the stores): the one list that start-up clears of
    // the temporary files a killed save left.
    std::vector<std::filesystem::path> SavedFilePaths() const;

    const Environment& Env() const { return environment_; }
    WindowState& Window() { return window_; }

    // Identity globals, set once at start-up.
    std::string CompName;
    std::string BotNick;
    std::string Login;
    std::string HelloMSG;
    std::string AwayMSG;
    std::string ShutdownPhrase;
    std::string ServerHost;
    int ServerPort = 0;
    std::string WeatherURL; // UTF-8, as curl takes it
    int SmbPort = 445;

    char StatusChar = '0';
    bool ActiveMode = true;
    int UserCount = 0;
    // The stores whose last write failed (and was logged).
    std::vector<std::string> FailingStores;
    // The stores found not to fit their layout, with what was found ("Flooders: строка 17 …"), logged.
    std::vector<std::string> UnreadableStores;
    // The two statistics stores that every common-channel message changes, kept in memory between
    // messages (each update still checks the file's bytes).
    KeptIniFile StatsStore{StatsPath(), false};
    KeptIniFile FloodersStore{FloodersPath(), false};
    // "LOXI", which every "!нелох" counts in.
    KeptIniFile NeloxStore{environment_.ProgramFolder / NeloxFileName, false};
    // The common-channel posts counted since "Activity" was last saved.
    ActivityCounts PendingActivity;
    TUsers Users;
    // "OUTERS" in the current folder: the users the bot does not answer.
    OutersList Outers{environment_.CurrentFolder};
    TFloodTable FloodTable;
    // The conversation engine's word files, loaded at start-up.
    std::vector<std::string> ReactionList;
    std::vector<std::string> MainList;
    SmileTable Smiles;
    std::unique_ptr<TProtocol> Protocol;
    TWeatherDays WeatherDays{};
    bool WeatherLoading = false;
    // The computers whose share scan waits or runs: one each.
    std::vector<std::string> ScansAsked;
    // The weather download, and the share scans one after the other. Last, so that they stop first.
    WorkerThread WeatherWorker{loop_};
    WorkerThread ScanWorker{loop_};

private:
    bool endRequested_ = false;
};

} // namespace velisara
