/*
 * Wires the bot together and carries the operator's commands. Start reads the settings, then
 * builds a connection and a protocol that reach each other through callbacks: received bytes go
 * from the connection into the protocol, whose decoded messages go to DispatchMessage, and
 * outgoing packets take the transport back. Sending methods pass through Protocol and leave their
 * trace in the window through Log. Quitting has two stages: tbExitClick or RequestEnd stops the
 * main loop, and Shutdown then stops the connection.
 */
#include "Application.h"

#include "Cp1251.h"
#include "IniFile.h"
#include "bot/Mind.h"
#include "services/Desc.h"
#include "session/Dispatch.h"
#include "session/Presence.h"
#include "stats/Nelox.h"
#include "stats/Statistika.h"
#include "stats/Top10.h"

namespace velisara {

Application::Application(MainLoop& loop, WindowState& window, Environment environment)
    : loop_(loop), window_(window), environment_(std::move(environment)) {
    // Null pointers in the environment mean the real clock and random source. Draw then points
    // into this very object, which works because an Application can't be copied.
    if (!environment_.Time) {
        static const SystemClock systemClock;
        environment_.Time = &systemClock;
    }
    if (!environment_.Draw) {
        environment_.Draw = &systemRandom_;
    }
}

Application::~Application() {
    // The loop may outlive the application; its timer must not call into a destroyed one.
    if (refreshTimer_ != 0) {
        loop_.StopTimer(refreshTimer_);
    }
    // Members are destroyed in reverse order of declaration, so Protocol goes before Connection.
    // The connection's hooks call Protocol, hence the stop here, while both still exist.
    Shutdown();
}

void Application::Start() {
    window_.SetMainWindowVisible(false);
    window_.SetTrayIconVisible(true);
    window_.ClearLog();
    // Log hands this table to FormatLogLine, so it is loaded before anything below can log.
    Smiles = LoadSmiles(environment_.ProgramFolder);

    const Settings settings = ReadSettings(SettingsPath());
    CompName = settings.CompName;
    BotNick = cp1251("Велисара");
    Login = settings.Login;
    HelloMSG = settings.HelloMSG;
    AwayMSG = settings.AwayMSG;
    ShutdownPhrase = settings.ShutdownPhrase;
    window_.SetGeometry(settings.Geometry);
    ServerHost = "127.0.0.1";
    ServerPort = settings.ServerPort;
    LoadDictionaries(*this);

    // The hooks dereference Protocol, which is made only further down. They must not run before
    // that, so OpenConnection comes after both objects are complete.
    ConnectionHooks hooks;
    hooks.Log = [this](const std::string& text) { Log(text, "silver"); };
    hooks.Announce = [this] {
        // Bytes left from the previous connection would only spoil the first packet of this one.
        Protocol->DiscardCarriedBytes();
        Protocol->SendConnect(MainChannel, Login, BotNick, "", HelloMSG, AllClients, ClientVersion,
                              std::string(1, ReadStatusChar()));
    };
    hooks.Deliver = [this](const std::uint8_t* bytes, std::size_t count) {
        Protocol->ReceiveBytes(bytes, count);
    };
    hooks.Capacity = [this] { return Protocol->ReceiveCapacity(); };
    Connection = std::make_unique<ChatConnection>(loop_, Quitting, std::move(hooks), environment_.Timing);
    TProtocol::Transport transport = environment_.Transport;
    // A transport given in the environment replaces the connection's SendRaw. Connection is still
    // created then, but never opened below.
    if (!transport) {
        transport = [this](const std::uint8_t* bytes, std::size_t count) {
            Connection->SendRaw(bytes, count);
        };
    }
    // The protocol gets its own computer-name setting, which can differ from CompName; IsBot
    // therefore compares a sender with both.
    Protocol =
        std::make_unique<TProtocol>(settings.ProtocolCompName, settings.ProtocolKey, std::move(transport));
    Protocol->SetMessageHandler([this](std::string_view text) { DispatchMessage(*this, text); });

    Users = TUsers();
    ReportMissingFiles();
    if (!environment_.Transport) {
        Connection->OpenConnection(ServerHost, ServerPort);
    }
    // The id is kept for the destructor, where 0 stands for a timer that was never started.
    refreshTimer_ = loop_.StartTimer(std::chrono::milliseconds(RefreshPeriodMs), true,
                                     [this] { RefreshCycle(*this, false); });
}

void Application::ReportMissingFiles() {
    // These files are optional in the sense that the bot runs without them, but then it stays quiet in a
    // way that is hard to see; say so once.
    const struct {
        std::filesystem::path path;
        const char* consequence;
    } files[] = {
        {environment_.CurrentFolder / OutersFileName,
         "личные сообщения остаются без ответа, новички не получают доску дня."},
        {environment_.CurrentFolder / BoardFileName, "новички не получают доску дня."},
        {FloodersPath(), "сообщения общего чата не считаются по пользователям."},
        {environment_.ProgramFolder / NeloxFileName, "команда !нелох не считается."},
    };
    for (const auto& file : files) {
        // With an error code the check returns false instead of throwing, so a path that can't be
        // examined is reported like a missing one, and so is a directory.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file.path, error)) {
            // Log takes CP1251, so the path and the literals are converted before they are joined.
            Log(cp1251("Нет файла ") + Utf8ToCp1251(file.path.string()) + ": " + cp1251(file.consequence),
                "silver");
        }
    }
}

// Quitting is raised first because the connection was built on this same flag and can see it
// before the goodbye goes out. Protocol is null if Start hasn't got that far; the remaining steps
// run regardless.
void Application::tbExitClick() {
    Quitting = true;
    if (Protocol) {
        Protocol->SendDisconnect(AllClients, MainChannel);
    }
    FreeDictionaries(*this);
    SaveWindowSettings();
    window_.SetTrayIconVisible(false);
    loop_.Quit();
}

void Application::LogOffQuery() {
    // The dictionaries stay: another program may still cancel the log-off, and the bot goes on then.
    SaveWindowSettings();
}

void Application::SaveWindowSettings() {
    // Catching the error here lets tbExitClick go on to remove the tray icon and stop the loop.
    try {
        WriteWindowSettings(SettingsPath(), window_.Geometry());
    } catch (const IniError&) {
        // A settings file that cannot be written is simply not updated.
    }
}

void Application::Shutdown() {
    if (Connection) {
        Connection->Stop();
    }
}

void Application::Log(std::string_view text, std::string_view colour) {
    // The clock is read once, so the plain entry and the formatted line always carry the same
    // time.
    const std::string time = environment_.Time->Now().LongTime();
    window_.AppendLogEntry(std::string(text), std::string(colour), time,
                           FormatLogLine(text, colour, time, Smiles));
}

void Application::ClearLog() {
    window_.ClearLog();
}

void Application::tbAboutClick() {
    static const std::string about = cp1251("Velisara v 2.16\r\nАвтор: команда разработчиков Velisara, 2026");
    Log(about, "red");
}

void Application::SendToCommonChannel(std::string_view text) {
    if (Protocol) {
        Protocol->SendText(AllClients, MainChannel, text, AllClients);
    }
}

char Application::ReadStatusChar() {
    return velisara::ReadStatusChar(window_, StatusChar);
}

// True means that the packet was handed to the protocol, not that the user received it. The text
// is logged only in that case.
bool Application::SendPrivateMessage(std::string_view nick, std::string_view text) {
    const int record = Users.FindByNick(nick);
    if (record == -1 || !Protocol) {
        return false;
    }
    const User& user = Users[record];
    Protocol->SendText(user.CompName, PrivateChannel, text, user.Nick);
    Log("<" + BotNick + "><" + user.Nick + "> " + std::string(text), "blue");
    return true;
}

void Application::SendToTickedUsers(std::string_view text) {
    // The list may change while sending, so the ticked captions are taken first.
    std::vector<std::string> ticked;
    for (const UserListItem& item : window_.UserItems()) {
        if (item.Checked) {
            ticked.push_back(item.Caption);
        }
    }
    // A nick that has left the user records meanwhile is skipped: the false result is ignored and
    // the rest still get the text.
    for (const std::string& nick : ticked) {
        SendPrivateMessage(nick, text);
    }
}

bool Application::IsBot(std::string_view sender) const {
    return sender == CompName || (Protocol && sender == Protocol->CompName);
}

std::string Application::MaskSecret(std::string text) const {
    // The mask has eight asterisks whatever the phrase's length, so the length doesn't show
    // either. Without a phrase the text comes back unchanged.
    return ShutdownPhrase.empty() ? text : ReplaceAll(text, ShutdownPhrase, "********");
}

// The flag is set before the loop is told to quit, so that EndRequested already answers true when
// the loop returns. Quitting stays false, and no goodbye or geometry is written.
void Application::RequestEnd() {
    endRequested_ = true;
    loop_.Quit();
}

void Application::ChangeUserCount(int change) {
    UserCount += change;
    static const std::string label = cp1251("Пользователей: ");
    window_.SetUsersLabel(label + std::to_string(UserCount));
}

std::filesystem::path Application::StatsPath() const {
    return environment_.ProgramFolder / StatsFileName;
}

std::filesystem::path Application::FloodersPath() const {
    return environment_.ProgramFolder / FloodersFileName;
}

} // namespace velisara
