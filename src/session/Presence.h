// The bot's own presence: its status and mode, and the refresh cycle that drops users who stop answering.
#pragma once

#include "Window.h"

namespace velisara {

class Application;

inline constexpr int RefreshPeriodMs = 29000;

// The first status button that is down gives '0' to '3', which is stored in statusChar; when none is down
// statusChar keeps its value. Returns statusChar.
char ReadStatusChar(const WindowState& window, char& statusChar);

// Status n (0 to 3): 0 is normal mode, 2 silent mode, 1 and 3 keep the mode; announced to everybody.
void SetStatus(Application& app, int n);
// The status button n is clicked: it goes down, then SetStatus.
void StatusButtonClick(Application& app, int n);
// The tray menu's "Active mode" and "Silent Mode".
void ActiveModeClick(Application& app);
void SilentModeClick(Application& app);

// Drops every present user who did not answer the last refresh, except the bot itself.
void SweepUsers(Application& app);
// The sweep, then a new REFRESH to everybody.
void RefreshCycle(Application& app, bool arrange);

} // namespace velisara
