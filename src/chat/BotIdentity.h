// Who the bot is in the chat: the names and texts it introduces itself with, where it connects, and its
// status and mode as they are now. Set at start-up from the settings; the status and mode change with the
// operator's buttons.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velisara {

struct Settings;

struct BotIdentity {
    // The settings' computer name, and the computer-name text that the protocol puts in every packet (it
    // differs from CompName when the setting is missing).
    std::string CompName;
    std::optional<std::string> ProtocolCompName; // once the protocol is made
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

    // True when a sender is the bot itself.
    bool IsBot(std::string_view sender) const {
        return sender == CompName || (ProtocolCompName && sender == *ProtocolCompName);
    }
    // The text with the remote shutdown phrase blotted out, for logs and the tray hint.
    std::string MaskSecret(std::string text) const;
};

// Who the bot is by its settings: their names and texts, the chat server on this computer at their port,
// the bot's own nick; online and in the normal mode.
BotIdentity IdentityOfSettings(const Settings& settings);

} // namespace velisara
