// Start-up and quitting: where the bot's parts, its connection and its features are put together. One is
// made at start-up (tests make a fresh one each time); everything on it runs on the main loop.
#pragma once

#include "app/Environment.h"
#include "net/Connection.h"
#include "net/MainLoop.h"
#include "net/WorkerThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace velisara {

// The parts, each in a header of its own: a change to one rebuilds only what uses it.
struct BotIdentity;
class BotLog;
struct BotParts;
class BotStores;
class Random;
struct ChatTables;
class Outbox;
class WeatherLoader;
class WindowState;
struct WordLists;

class Application {
public:
    // Without a clock or a random source in the environment, the system's are used.
    Application(MainLoop& loop, WindowState& window, Environment environment);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The parts it owns, for the front ends and for tests.
    BotParts& Parts();
    const Environment& Env() const { return environment_; }
    BotIdentity& Identity();
    ChatTables& Tables();
    BotLog& Log();
    WindowState& Window();
    BotStores& Stores();
    Outbox& Out();
    WordLists& Words();
    WeatherLoader& Weather();
    // Whether the remote shutdown phrase ended the program.
    bool EndRequested() const;
    // Ends the background work: a download or scan under way is given up and its result dropped.
    void StopBackgroundWork();
    // Every file the bot saves whole (the settings and the stores): the one list that start-up clears of
    // the temporary files a killed save left.
    std::vector<std::filesystem::path> SavedFilePaths() const;
    // "Velisara.ini" of the home folder.
    std::filesystem::path SettingsPath() const;

    // The main window's creation steps, in order. An error ends them at that step and is thrown on.
    void Start();
    // Called by Start once the settings and files are read, right before the connection is first made
    // (which may take long): from then on the bot is ready.
    void SetReadyHook(std::function<void()> hook) { readyHook_ = std::move(hook); }
    // The operator's "Выход": says goodbye to the chat, stores the window geometry and ends the main loop.
    void Quit();
    // SIGTERM or SIGINT: the same, with a line in the log that says why the bot ends.
    void EndBySignal(int signal);
    // The end of the user's session: stores the geometry, sends nothing.
    void LogOffQuery();
    // Saves what waits, ends the background work and closes the connection; after the main loop has
    // stopped.
    void Shutdown();
    // "Перечитать файлы" and SIGHUP: the word files and the smile table are read again. A file that cannot
    // be read leaves the old ones in use, and the log says why. Whether every file was read.
    bool ReloadFiles();

    // The operator's window events.
    void ClearLog();
    void ShowAbout();
    // The operator's Enter: the text goes to the common channel as typed.
    // Why a message cannot go out now (UTF-8: the bot is not connected to the chat server, and since when),
    // or nothing when it can.
    std::optional<std::string> WhyNothingCanBeSent();
    void SendToCommonChannel(std::string_view text);
    // The operator's private message to the user with this nick (the lowest record with it, present or
    // not); false when nobody has that nick.
    bool SendPrivateMessage(std::string_view nick, std::string_view text);
    // The longest text one packet carries to the common channel, and privately to the user with this nick
    // (nothing when nobody has it): a longer one would not be sent at all.
    std::size_t CommonChannelRoom() const;
    std::optional<std::size_t> PrivateRoom(std::string_view nick) const;
    // The operator's Alt+Enter: the text to every ticked user of the list view.
    void SendToTickedUsers(std::string_view text);
    // The operator's "Загрузить погоду".
    void LoadWeather();
    // The operator's status buttons (0 to 3), the two modes and "Обновить": what every front end calls.
    void SetStatus(int status);
    void SetMode(bool active);
    void Refresh();

    // Raised when quitting starts, so that the connection stops reading and reconnecting.
    std::atomic<bool> Quitting{false};
    // The connection to the chat server, once the bot has started (nothing before).
    const ChatConnection* Connection() const;

private:
    void ReportMissingFiles();
    void SaveWindowSettings();
    // The statistics page of the "Report" settings, made and written on its own thread; a page still being
    // made when the next is due is not given another.
    void StartReports(const std::string& file, int minutes);
    void WriteReport();

    // First, so that the parts may use them from their initialisation on.
    MainLoop& loop_;
    std::unique_ptr<Random> systemRandom_; // unless the environment brings one
    Environment environment_;
    struct Owned; // the parts (Application.cpp)
    std::unique_ptr<Owned> owned_;

    // Gives the heap's free room back to the system once the chat has been quiet for a while.
    void GiveBackFreedMemory();

    MainLoop::TimerId refreshTimer_ = 0;
    MainLoop::TimerId memoryTimer_ = 0;
    std::uint64_t readsSeen_ = 0;
    bool givenBack_ = true;
    std::function<void()> readyHook_;
    std::filesystem::path reportFile_; // empty: no page
    MainLoop::TimerId reportTimer_ = 0;
    bool reportBusy_ = false;
    // Last, so that it stops before what it reads from goes.
    WorkerThread reportWorker_{loop_, "report"};
};

} // namespace velisara
