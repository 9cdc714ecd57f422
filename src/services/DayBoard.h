// The board of the day: every newcomer gets the weekday, the date and the text of "BOARD.txt".
#pragma once

#include "chat/HomeFiles.h"
#include "core/Clock.h"

#include <string>

namespace velisara {

class BotState;

// The board text for a day: heading, rule and the lines of "BOARD.txt" in the current directory.
std::string DayBoardText(const BotState& state, const LocalTime& today);

// Sends the board to the newcomer of record number newcomer, unless he is listed in "OUTERS". Throws
// FileError when "OUTERS" or "BOARD.txt" cannot be read.
void SendDayBoard(BotState& state, int newcomer);

} // namespace velisara
