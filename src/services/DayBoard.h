// The board of the day: every newcomer gets the weekday, the date and the text of "BOARD.txt".
#pragma once

#include "chat/HomeFiles.h"
#include "core/Clock.h"

#include <filesystem>
#include <string>

namespace velisara {

struct ChatTables;
class ChatProtocol;

// The board text for a day: heading, rule and the lines of "BOARD.txt" in the current directory.
std::string DayBoardText(const std::filesystem::path& currentFolder, const LocalTime& today);

// Sends the board of the clock's day to the newcomer of record number newcomer, unless he is listed in
// "OUTERS". Throws FileError when "OUTERS" or "BOARD.txt" cannot be read.
void SendDayBoard(ChatProtocol& protocol, ChatTables& tables, const std::filesystem::path& currentFolder,
                  const Clock& clock, int newcomer);

} // namespace velisara
