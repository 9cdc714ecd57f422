// Start-up and quitting: where the bot's parts, its connection and its features are put together. One is
// made at start-up (tests make a fresh one each time); everything on it runs on the main loop.
#pragma once

#include "app/Environment.h"
#include "app/OperatorInterface.h"
#include "net/Connection.h"
#include "net/MainLoop.h"
#include "net/WorkerThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace velisara {

struct Bot;
class BotLog;
class Random;
class WindowState;

class Application final : public OperatorInterface {
public:
    // Without a clock or a random source in the environment, the system's are used.
    Application(MainLoop& loop, WindowState& window, Environment environment);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const Environment& Env() const { return environment_; }
    // The log, from the start: what start-up finds goes there before the bot is made.
    BotLog& Log() { return *log_; }
    // The running bot, once Start has read the settings (the programs' and the tests' way to its parts).
    Bot& Started();
    // Whether quitting has begun.
    bool Quitting() const { return quitting_; }
    // The connection to the chat server, once the bot has started (nothing before).
    const ChatConnection* Connection() const;
    // Whether the remote shutdown phrase ended the program.
    bool EndRequested() const;
    // Ends the background work: a download or scan under way is given up and its result dropped.
    void StopBackgroundWork();
    // Every file the bot saves whole (the settings and the stores): the one list that start-up clears of
    // the temporary files a killed save left.
    std::vector<std::filesystem::path> SavedFilePaths() const;

    // The main window's creation steps, in order. An error ends them at that step and is thrown on.
    void Start();
    // Called by Start once the settings and files are read, right before the connection is first made
    // (which may take long): from then on the bot is ready.
    void SetReadyHook(std::function<void()> hook) { readyHook_ = std::move(hook); }
    // SIGTERM or SIGINT: the same as Quit, with a line in the log that says why the bot ends.
    void EndBySignal(int signal);
    // Saves what waits, ends the background work and closes the connection; after the main loop has
    // stopped.
    void Shutdown();

    // What the front ends do and read (app/OperatorInterface.h).
    void SetStatus(int status) override;
    void SetMode(bool active) override;
    void Refresh() override;
    bool ReloadFiles() override;
    void LoadWeather() override;
    bool WeatherLoading() const override;
    void Quit() override;
    void LogOffQuery() override;
    void SaveWindowPlace() override { SaveWindowSettings(); }
    void ShowAbout() override;
    void ClearLog() override;
    std::optional<std::string> WhyNothingCanBeSent() const override;
    void SendToCommonChannel(const ChatText& text) override;
    bool SendPrivateMessage(const ChatText& nick, const ChatText& text) override;
    std::size_t CommonChannelRoom() const override;
    std::optional<std::size_t> PrivateRoom(const ChatText& nick) const override;
    void SendToTickedUsers(const ChatText& text) override;
    void Note(const ChatText& text, LogKind kind) override;
    const WindowState& Window() const override { return window_; }
    const SmileTable& Smiles() const override;
    std::vector<ChatText> PresentNicks() const override;
    ChatText BotNick() const override;
    int ChatServerPort() const override;
    ActivityCounts PendingActivity() const override;
    std::filesystem::path SettingsPath() const override;
    std::vector<WaitingMessage> MessagesWaiting() override;
    bool KeepsMessages() const override;
    std::optional<WaitingMessage> ForgetWaitingMessage(int number) override;

private:
    void ReportMissingFiles();
    void SaveWindowSettings();
    // The statistics page of the "Report" settings, made and written on its own thread; a page still being
    // made when the next is due is not given another.
    void StartReports(const std::string& file, int minutes);
    void WriteReport();

    // First, so that the parts may use them from their initialisation on.
    MainLoop& loop_;
    WindowState& window_;
    std::unique_ptr<Random> systemRandom_; // unless the environment brings one
    Environment environment_;
    std::unique_ptr<BotLog> log_;
    // Raised when quitting starts, so that the connection stops reading and reconnecting.
    std::atomic<bool> quitting_{false};
    // Made by Start once the settings are read.
    std::unique_ptr<Bot> bot_;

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
