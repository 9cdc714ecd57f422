// Common-channel posts by hour of the day and by day of the week, in the store "Activity": an INI file of
// two sections, "Hours" with the keys 00 to 23 and "Weekdays" with the keys Mon to Sun.
#pragma once

#include "core/IniFile.h"
#include "stats/ActivityCounts.h"

#include <filesystem>
#include <string>

namespace velisara {

class BotStores;
struct LocalTime;

// The store's keys: "00" to "23", and "Mon" to "Sun".
std::string ActivityHourKey(int hour);
extern const char* const ActivityWeekdayKeys[7];

// Counts a common-channel post at the time now in pending, where it waits until SavePendingActivity.
void CountActivity(ActivityCounts& pending, const LocalTime& now);

// Adds the waiting counts to the store as it stands on disk at that moment, so that an edit of it is kept,
// with one atomic save. A store that cannot be read or written keeps the counts waiting for the next save,
// and is logged, once until a write of it succeeds again.
void SavePendingActivity(BotStores& stores) noexcept;

// The counts of a store. A missing store or key counts 0, and so does a value that is not a whole number
// or is below 0. Throws FileError when the file is there but cannot be read.
ActivityCounts ReadActivity(const std::filesystem::path& store);
// The same from the store's text, already read.
ActivityCounts ActivityOf(const IniDocument& store);

} // namespace velisara
