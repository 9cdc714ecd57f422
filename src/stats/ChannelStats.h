// Channel statistics in the store "Stats": posts and characters of the common channel and the attendance
// record.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velisara {

class BotState;

// Counts a common-channel message (text not empty) and/or a user count after an arrival (userCount not 0);
// a new attendance record is stored and announced in the common channel. A store that cannot be read or
// written is logged, once until a write succeeds again, and nothing else happens.
// A message's counts wait in memory until SavePendingStats, called once a delivery of messages is handled.
void UpdateChannelStats(BotState& state, std::string_view text, int userCount);

// Saves the counts of the channel and the users that are waiting (see above and UpdateUserStats). A store
// that cannot be written drops its counts and is logged, once until a write of it succeeds again.
void SavePendingStats(BotState& state) noexcept;

// The reply to "!стат".
std::string ReplyChannelStats(const std::filesystem::path& store);

} // namespace velisara
