// The bot's own presence: its status and mode, the users' count, who leaves the common channel, and the
// refresh cycle that drops users who stop answering.
#pragma once

#include "chat/BotLog.h"

#include <string>

namespace velisara {

struct BotIdentity;
struct ChatTables;
class ChatProtocol;
class WindowState;

inline constexpr int RefreshPeriodMs = 29000;

class BotPresence {
public:
    BotPresence(BotIdentity& identity, ChatTables& tables, BotLog& log, WindowState& window,
                ChatProtocol& out)
        : identity_(identity), tables_(tables), log_(log), window_(window), out_(out) {}

    // The status of the first status button that is down ('0' to '3'); the identity's StatusChar keeps it.
    char StatusChar();
    // The same as the one-character text the packets carry.
    std::string StatusText() { return std::string(1, StatusChar()); }

    // Status n (0 to 3): 0 is normal mode, 2 silent mode, 1 and 3 keep the mode; announced to everybody.
    void SetStatus(int n);
    // The status button n is clicked: it goes down, then SetStatus.
    void StatusButtonClick(int n);
    // The tray menu's "Active mode" and "Silent Mode".
    void ActiveModeClick();
    void SilentModeClick();

    // The users online up or down by one, shown in the window's users label.
    void CountUsers(int change);
    // The user of the record leaves the common channel: he is no longer present, the count goes down, the
    // log says so, and his item leaves the list. When the window cannot remove it, the log says so as kept.
    void LeaveCommonChannel(int record, const std::string& nick, LogKind kept);

    // Drops every present user who did not answer the last refresh, except the bot itself.
    void SweepUsers();
    // The sweep, then a new REFRESH to everybody.
    void RefreshCycle(bool arrange);

private:
    BotIdentity& identity_;
    ChatTables& tables_;
    BotLog& log_;
    WindowState& window_;
    ChatProtocol& out_;
};

} // namespace velisara
