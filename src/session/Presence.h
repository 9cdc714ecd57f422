// The bot's own status as the status buttons show it.
#pragma once

#include "Window.h"

namespace velisara {

// The first status button that is down gives '0' to '3', which is stored in statusChar; when none is down
// statusChar keeps its value. Returns statusChar.
char ReadStatusChar(const WindowState& window, char& statusChar);

} // namespace velisara
