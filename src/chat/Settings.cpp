#include "chat/Settings.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "wire/ChatProtocol.h"

namespace velisara {

std::string DefaultCompName() {
    return cp1251("192.168.1.13/HOME/Тэлина");
}

// Plain ASCII has the same bytes in CP1251, so no conversion is needed here.
std::string DefaultProtocolCompName() {
    return "127.0.0.1/LOCALHOST";
}

std::optional<std::string> SettingUnfitForPackets(const Settings& settings) {
    const std::pair<const char*, const std::string*> sent[] = {
        {"[User] CompName", &settings.CompName},
        {"[User] Login", &settings.Login},
        {"[User] HelloMSG", &settings.HelloMSG},
        {"[User] AwayMSG", &settings.AwayMSG},
        {"[User] ShutdownPhrase", &settings.ShutdownPhrase}};
    for (const auto& [key, value] : sent) {
        if (value->find('\0') != std::string::npos || value->find('\x13') != std::string::npos) {
            return std::string(key);
        }
    }
    return std::nullopt;
}

Settings ReadSettings(const std::filesystem::path& file) {
    const IniDocument ini = IniDocument::Load(file);
    Settings settings;
    settings.CompName = ini.ReadString("User", "CompName", DefaultCompName());
    settings.Login = ini.ReadString("User", "Login", cp1251("Тэлина"));
    settings.HelloMSG = ini.ReadString("User", "HelloMSG", cp1251("Вот и я пришла!! :)"));
    settings.AwayMSG = ini.ReadString("User", "AwayMSG", cp1251("Velisara получает сообщение"));
    settings.ShutdownPhrase = ini.ReadString("User", "ShutdownPhrase", "");
    WindowGeometry& geometry = settings.Geometry;
    geometry.Left = ini.ReadInteger("Window", "Left", 300);
    geometry.Top = ini.ReadInteger("Window", "Top", 300);
    geometry.Width = ini.ReadInteger("Window", "Width", 500);
    geometry.Height = ini.ReadInteger("Window", "Height", 300);
    geometry.TreeWidth = ini.ReadInteger("Window", "TreeWidth", 150);
    settings.ServerPort = ini.ReadInteger("Connection", "ServerPort", 6666);
    settings.ProtocolKey = ini.ReadString("Connection", "ProtocolKey", std::string(DefaultProtocolKey));
    settings.ProtocolCompName = ini.ReadString("User", "CompName", DefaultProtocolCompName());
    settings.WeatherURL = ini.ReadString("Weather", "URL", DefaultWeatherURL);
    settings.SmbPort = ini.ReadInteger("Network", "SmbPort", 445);
    settings.ReportFile = ini.ReadString("Report", "ReportFile", "");
    settings.ReportEvery = ini.ReadInteger("Report", "ReportEvery", 10);
    settings.OwnReplies = ini.ReadString("Extras", "OwnReplies", "");
    settings.Seen = ini.ReadInteger("Extras", "Seen", 0) == 1;
    settings.Tell = ini.ReadInteger("Extras", "Tell", 0) == 1;
    return settings;
}

void WriteWindowSettings(const std::filesystem::path& file, const WindowGeometry& geometry) {
    // All five values go into one Update, so the file is not rewritten per value.
    IniFile(file).Update([&](IniDocument& ini) {
        ini.WriteInteger("Window", "Left", geometry.Left);
        ini.WriteInteger("Window", "Top", geometry.Top);
        ini.WriteInteger("Window", "Width", geometry.Width);
        ini.WriteInteger("Window", "Height", geometry.Height);
        ini.WriteInteger("Window", "TreeWidth", geometry.TreeWidth);
    });
}

} // namespace velisara
