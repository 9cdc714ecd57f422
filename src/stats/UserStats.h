// Per-user statistics in the store "Flooders": nine lines per user, at once an INI file and a text read by
// line position.
#pragma once

#include "core/IniFile.h"
#include "core/KeptIniFile.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velisara {

// The record name of a nick: without 0x01, 0x02, ".", "]", "[" and line breaks, cut to 100 characters.
std::string CleanNick(std::string_view nick);

// Counts one common-channel message of nick. An existing record's counters are rewritten in place (an
// error there abandons the update silently); a new record is appended, which needs the store to exist
// (FileError otherwise). The change waits in the kept store until it is saved (SavePendingStats).
void UpdateUserStats(KeptIniFile& store, std::string_view computer, std::string_view nick,
                     std::string_view text);

// The reply to «!юзер "НИК"»; messageText as the user typed it.
std::string ReplyUserStats(const std::filesystem::path& store, std::string_view messageText);

} // namespace velisara
