// The bot's identity and connection settings, read from "Velisara.ini" in the program's folder.
#pragma once

#include "chat/HomeFiles.h"
#include "chat/WindowGeometry.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velisara {

// Every text is CP1251.
struct Settings {
    std::string CompName;         // the bot's computer-name text, as the session compares senders with it
    std::string ProtocolCompName; // the same setting with the protocol object's own default
    std::string Login;
    std::string HelloMSG;
    std::string AwayMSG;
    // Remote shutdown text of a private message; empty: remote shutdown is off.
    std::string ShutdownPhrase;
    std::string ProtocolKey;
    WindowGeometry Geometry;
    int ServerPort = 6666;
    // The forecast page, fetched by the operator's weather load.
    std::string WeatherURL;
    // The SMB port of the hosts that "!скан" asks.
    int SmbPort = 445;
    // Where the bot writes its statistics page, relative to its folder (empty: it writes none), and every
    // how many minutes.
    std::string ReportFile;
    int ReportEvery = 10;
    // The operator's own replies, a file of the home ("[Extras] OwnReplies"; empty: none), "!был"
    // ("[Extras] Seen=1") and "!передай" ("[Extras] Tell=1").
    std::string OwnReplies;
    bool Seen = false;
    bool Tell = false;
};

// The default forecast page: a web server on this computer. Set "URL" in "Weather" to the real one.
inline constexpr const char* DefaultWeatherURL = "http://127.0.0.1/forecasts";

// The defaults of the keys that have texts, as CP1251.
std::string DefaultCompName();         // for CompName
std::string DefaultProtocolCompName(); // "127.0.0.1/LOCALHOST"

// Reads every key with its default; a missing file gives every default.
Settings ReadSettings(const std::filesystem::path& file);

// The first setting that goes into the bot's packets and holds a byte no packet may carry in a field (NUL,
// or the field delimiter 0x13), as "[Раздел] Ключ": such a value would empty the packets' fields or make the
// chat server drop the bot. Nothing when every one may go.
std::optional<std::string> SettingUnfitForPackets(const Settings& settings);

// Writes the five "Window" values with one write of the file.
void WriteWindowSettings(const std::filesystem::path& file, const WindowGeometry& geometry);

} // namespace velisara
