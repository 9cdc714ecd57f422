// The bot's own presence: its status and mode, and the refresh cycle that drops users who stop answering.
#pragma once

#include "bot/BotParts.h"
#include "chat/BotLog.h"

#include <string>

namespace velisara {

inline constexpr int RefreshPeriodMs = 29000;

// The status of the first status button that is down ('0' to '3'); the identity's StatusChar keeps it.
char ReadStatusChar(BotParts& parts);

// Status n (0 to 3): 0 is normal mode, 2 silent mode, 1 and 3 keep the mode; announced to everybody.
void SetStatus(BotParts& parts, int n);
// The status button n is clicked: it goes down, then SetStatus.
void StatusButtonClick(BotParts& parts, int n);
// The tray menu's "Active mode" and "Silent Mode".
void ActiveModeClick(BotParts& parts);
void SilentModeClick(BotParts& parts);

// The user of the record leaves the common channel: he is no longer present, the count goes down, the log
// says so, and his item leaves the list. When the window cannot remove it, the log says so as kept.
void LeaveCommonChannel(BotParts& parts, int record, const std::string& nick, LogKind kept);

// Drops every present user who did not answer the last refresh, except the bot itself.
void SweepUsers(BotParts& parts);
// The sweep, then a new REFRESH to everybody.
void RefreshCycle(BotParts& parts, bool arrange);

} // namespace velisara
