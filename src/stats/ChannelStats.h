// Channel statistics in the store "Stats": posts and characters of the common channel and the attendance
// record.
#pragma once

#include "core/IniFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velisara {

class BotStores;
class Clock;

// Counts a common-channel message (text not empty) and/or a user count after an arrival (userCount not 0);
// a new attendance record is stored, and given back (the users it counts) for the caller to announce. A
// store that cannot be read or written is logged, once until a write succeeds again, and gives no record.
// A message's counts wait in memory until SavePendingStats, called once a delivery of messages is handled.
std::optional<int> UpdateChannelStats(BotStores& stores, const Clock& clock, std::string_view text,
                                      int userCount);

// The common channel's announcement of a new attendance record of users (CP1251).
std::string AttendanceRecordText(int users);

// Saves the counts of the channel and the users that are waiting (see above and UpdateUserStats), the
// "!нелох" counts that wait for LOXI, and the last-seen records when their save is due (at quitting: when
// they changed). A store that cannot be written keeps its counts for its next save and is logged, once
// until a write of it succeeds again.
void SavePendingStats(BotStores& stores, bool quitting = false) noexcept;

// The reply to "!стат", from the store at its path or as read.
std::string ReplyChannelStats(const std::filesystem::path& store);
std::string ReplyChannelStats(const IniDocument& stats);

} // namespace velisara
