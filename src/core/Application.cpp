#include "Application.h"

#include "Cp1251.h"
#include "IniFile.h"
#include "session/Presence.h"

namespace velisara {

Application::Application(MainLoop& loop, WindowState& window, Environment environment)
    : loop_(loop), window_(window), environment_(std::move(environment)) {
    if (!environment_.Time) {
        static const SystemClock systemClock;
        environment_.Time = &systemClock;
    }
}

Application::~Application() {
    Shutdown();
}

void Application::Start() {
    window_.SetMainWindowVisible(false);
    window_.SetTrayIconVisible(true);
    window_.ClearLog();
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
    Protocol = std::make_unique<TProtocol>(settings.ProtocolCompName, settings.ProtocolKey, *Connection);

    Connection->OpenConnection(ServerHost, ServerPort);
}

void Application::tbExitClick() {
    Quitting = true;
    if (Protocol) {
        Protocol->SendDisconnect(AllClients, MainChannel);
    }
    LogOffQuery();
    window_.SetTrayIconVisible(false);
    loop_.Quit();
}

void Application::LogOffQuery() {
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
    window_.AppendLogHtml(FormatLogLine(text, colour, environment_.Time->Now().LongTime(), Smiles));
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

} // namespace velisara
