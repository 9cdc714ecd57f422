// Start-up and quitting: where the bot's state, its connection and its features are put together. One is
// made at start-up (tests make a fresh one each time); everything on it runs on the main loop.
#pragma once

#include "chat/BotState.h"
#include "net/Connection.h"
#include "net/MainLoop.h"
#include "net/WorkerThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace velisara {

class Application {
public:
    Application(MainLoop& loop, WindowState& window, Environment environment);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    BotState& State() { return state_; }

    // The main window's creation steps, in order. An error ends them at that step and is thrown on.
    void Start();
    // Called by Start once the settings and files are read, right before the connection is first made
    // (which may take long): from then on the bot is ready.
    void SetReadyHook(std::function<void()> hook) { readyHook_ = std::move(hook); }
    // The operator's "Выход": says goodbye to the chat, stores the window geometry and ends the main loop.
    void tbExitClick();
    // The end of the user's session: stores the geometry, sends nothing.
    void LogOffQuery();
    // Ends the connection's threads and closes it; after the main loop has stopped.
    void Shutdown();
    // "Перечитать файлы" and SIGHUP: the word files and the smile table are read again. A file that cannot
    // be read leaves the old ones in use, and the log says why. Whether every file was read.
    bool ReloadFiles();

    // The operator's window events.
    void ClearLog();
    void tbAboutClick();
    // The operator's Enter: the text goes to the common channel as typed.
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

    // Raised when quitting starts, so that the connection's threads stop reconnecting.
    std::atomic<bool> Quitting{false};
    std::unique_ptr<ChatConnection> Connection;

private:
    void ReportMissingFiles();
    void SaveWindowSettings();
    // After the messages of one read: the statistics are saved, unless more of the server's bytes are
    // already waiting or the last save was less than the environment's StatsSaveGap ago; the counts then
    // gather and are saved by a timer.
    void DeliveryHandled();
    void SaveStatsNow();
    // "Activity" is saved a while after its first count waits, and at the end.
    void SaveActivityNow();
    // The statistics page of the "Report" settings, made and written on its own thread; a page still being
    // made when the next is due is not given another.
    void StartReports(const std::string& file, int minutes);
    void WriteReport();

    BotState state_;
    MainLoop::TimerId refreshTimer_ = 0;
    MainLoop::TimerId statsTimer_ = 0; // the save of gathered counts, while they wait
    std::chrono::steady_clock::time_point lastStatsSave_{};
    MainLoop::TimerId activityTimer_ = 0;
    bool keyWarned_ = false; // that the server's packets do not decipher, on this connection
    std::function<void()> readyHook_;
    MainLoop& loop_;
    std::filesystem::path reportFile_; // empty: no page
    MainLoop::TimerId reportTimer_ = 0;
    bool reportBusy_ = false;
    // Last, so that it stops before the state it reads from goes.
    WorkerThread reportWorker_{loop_};
};

} // namespace velisara
