// The board of the day: every newcomer gets the weekday, the date and the text of "BOARD.txt".
#pragma once

#include "core/Clock.h"

#include <string>

namespace velisara {

class Application;

inline constexpr const char* BoardFileName = "BOARD.txt";

// The board text for a day: heading, rule and the lines of "BOARD.txt" in the current directory.
std::string DayBoardText(const Application& app, const LocalTime& today);

// Sends the board to the newcomer of record number newcomer, unless he is listed in "OUTERS". Throws
// FileError when "OUTERS" or "BOARD.txt" cannot be read.
void SendDayBoard(Application& app, int newcomer);

} // namespace velisara
