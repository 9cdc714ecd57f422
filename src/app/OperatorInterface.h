// What the front ends (the console, the control socket, the tray window and the web view) do with the
// running bot and what they read of it: one interface, so that none reaches into the bot's parts. Every
// call is made on the main loop. A chat's text is a ChatText (CP1251); the others are UTF-8.
#pragma once

#include "chat/BotLog.h"
#include "core/ChatText.h"
#include "stats/ActivityCounts.h"
#include "stats/WaitingMessages.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

struct SmileTable;
class WindowState;

class OperatorInterface {
public:
    // The status buttons (0 to 3) and the tray's two modes; "Обновить" drops who did not answer the last
    // refresh and asks everybody again.
    virtual void SetStatus(int status) = 0;
    virtual void SetMode(bool active) = 0;
    virtual void Refresh() = 0;
    // "Перечитать файлы" and SIGHUP: the word files and the smile table are read again. A file that cannot
    // be read leaves the old ones in use, and the log says why. Whether every file was read.
    virtual bool ReloadFiles() = 0;
    // "Загрузить погоду", and whether a download is under way.
    virtual void LoadWeather() = 0;
    virtual bool WeatherLoading() const = 0;
    // "Выход": says goodbye to the chat, stores the window geometry and ends the main loop.
    virtual void Quit() = 0;
    // The end of the user's session: stores the geometry, sends nothing.
    virtual void LogOffQuery() = 0;
    // The window was moved or resized and has settled: its place and size go into the settings at once, so
    // that no way of ending (a display that goes away, a kill) loses them.
    virtual void SaveWindowPlace() = 0;
    virtual void ShowAbout() = 0;
    virtual void ClearLog() = 0;

    // Why a message cannot go out now (UTF-8: the bot is not connected to the chat server, and since when),
    // or nothing when it can.
    virtual std::optional<std::string> WhyNothingCanBeSent() const = 0;
    // The operator's text to the common channel as typed.
    virtual void SendToCommonChannel(const ChatText& text) = 0;
    // The operator's private message to the user with this nick (the lowest record with it, present or
    // not); false when nobody has that nick.
    virtual bool SendPrivateMessage(const ChatText& nick, const ChatText& text) = 0;
    // The longest text one packet carries to the common channel, and privately to the user with this nick
    // (nothing when nobody has it): a longer one would not be sent at all.
    virtual std::size_t CommonChannelRoom() const = 0;
    virtual std::optional<std::size_t> PrivateRoom(const ChatText& nick) const = 0;
    // The text to every ticked user of the list view.
    virtual void SendToTickedUsers(const ChatText& text) = 0;

    // A line of the front end's own in the log.
    virtual void Note(const ChatText& text, LogKind kind) = 0;
    // The window the log and the user list are shown in: a front end follows its changes.
    virtual const WindowState& Window() const = 0;
    // The pictures of the smile codes.
    virtual const SmileTable& Smiles() const = 0;
    // The nicks of the users present in the chat, in the order of the user table (the bot's own among
    // them); none before the bot has started.
    virtual std::vector<ChatText> PresentNicks() const = 0;
    // The bot's own nick (empty before the bot has started).
    virtual ChatText BotNick() const = 0;
    // The chat server's port of the settings (0 before the bot has started).
    virtual int ChatServerPort() const = 0;
    // The common-channel posts by the hour that wait for the next save of "Activity".
    virtual ActivityCounts PendingActivity() const = 0;
    // "Velisara.ini" of the home folder.
    virtual std::filesystem::path SettingsPath() const = 0;

    // The messages users left with "!передай", by their numbers (none before the bot has started), their
    // texts with the shutdown phrase blotted out as the log has them, and whether the settings keep such
    // messages now. Throws FileError when the store cannot be read.
    virtual std::vector<WaitingMessage> MessagesWaiting() = 0;
    virtual bool KeepsMessages() const = 0;
    // Takes the message of that number out of the store, which is saved at once: the message, or nothing
    // when there is none of that number. Throws FileError when the store cannot be read or saved.
    virtual std::optional<WaitingMessage> ForgetWaitingMessage(int number) = 0;

protected:
    ~OperatorInterface() = default;
};

} // namespace velisara
