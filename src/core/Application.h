// The application object: the bot's globals, start-up and quitting. One is made at start-up (tests make a
// fresh one each time); everything on it runs on the main loop.
#pragma once

#include "Clock.h"
#include "Connection.h"
#include "Globals.h"
#include "MainLoop.h"
#include "Random.h"
#include "bot/Antispam.h"
#include "session/CUsers.h"
#include "session/ChatLog.h"
#include "session/TProtocol.h"
#include "session/Window.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velisara {

struct Environment {
    // Where "Velisara.ini", the word files and the stores are.
    std::filesystem::path ProgramFolder;
    // Where "BOARD.txt" and "OUTERS" are opened by bare name.
    std::filesystem::path CurrentFolder;
    const Clock* Time = nullptr;
    Random* Draw = nullptr;
    ConnectionTiming Timing;
    // When set, every packet goes here and no connection is made (for tests of what the bot sends).
    TProtocol::Transport Transport;
};

class Application {
public:
    Application(MainLoop& loop, WindowState& window, Environment environment);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The main window's creation steps, in order. An error ends them at that step and is thrown on.
    void Start();
    // The operator's "Выход": says goodbye to the chat, stores the window geometry and ends the main loop.
    void tbExitClick();
    // The end of the user's session: stores the geometry, sends nothing.
    void LogOffQuery();
    // Ends the connection's threads and closes it; after the main loop has stopped.
    void Shutdown();

    // Logs a CP1251 text in an HTML colour.
    void Log(std::string_view text, std::string_view colour);
    void ClearLog();
    void tbAboutClick();
    // The operator's Enter: the text goes to the common channel as typed.
    void SendToCommonChannel(std::string_view text);
    // The operator's private message to the user with this nick (the lowest record with it, present or
    // not); false when nobody has that nick.
    bool SendPrivateMessage(std::string_view nick, std::string_view text);
    // The operator's Alt+Enter: the text to every ticked user of the list view.
    void SendToTickedUsers(std::string_view text);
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

    std::filesystem::path StatsPath() const;
    std::filesystem::path FloodersPath() const;

    std::filesystem::path SettingsPath() const { return environment_.ProgramFolder / SettingsFileName; }
    const Environment& Env() const { return environment_; }
    WindowState& Window() { return window_; }

    // Identity globals, set once by Start.
    std::string CompName;
    std::string BotNick;
    std::string Login;
    std::string HelloMSG;
    std::string AwayMSG;
    std::string ShutdownPhrase;
    std::string ServerHost;
    int ServerPort = 0;
    std::atomic<bool> Quitting{false};

    char StatusChar = '0';
    bool ActiveMode = true;
    int UserCount = 0;
    TUsers Users;
    TFloodTable FloodTable;
    // The conversation engine's word files, loaded at start-up.
    std::vector<std::string> ReactionList;
    std::vector<std::string> MainList;
    SmileTable Smiles;
    std::unique_ptr<ChatConnection> Connection;
    std::unique_ptr<TProtocol> Protocol;

private:
    void ReportMissingFiles();
    void SaveWindowSettings();

    SystemRandom systemRandom_;
    bool endRequested_ = false;
    MainLoop::TimerId refreshTimer_ = 0;
    MainLoop& loop_;
    WindowState& window_;
    Environment environment_;
};

} // namespace velisara
