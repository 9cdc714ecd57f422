// The bot's own presence: its status and mode, and the refresh cycle that drops users who stop answering.
#pragma once

#include "chat/Window.h"

namespace velisara {

class BotState;

inline constexpr int RefreshPeriodMs = 29000;

// Status n (0 to 3): 0 is normal mode, 2 silent mode, 1 and 3 keep the mode; announced to everybody.
void SetStatus(BotState& state, int n);
// The status button n is clicked: it goes down, then SetStatus.
void StatusButtonClick(BotState& state, int n);
// The tray menu's "Active mode" and "Silent Mode".
void ActiveModeClick(BotState& state);
void SilentModeClick(BotState& state);

// Drops every present user who did not answer the last refresh, except the bot itself.
void SweepUsers(BotState& state);
// The sweep, then a new REFRESH to everybody.
void RefreshCycle(BotState& state, bool arrange);

} // namespace velisara
