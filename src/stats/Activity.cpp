#include "stats/Activity.h"

#include "core/Clock.h"
#include "core/IniFile.h"
#include "stats/BotStores.h"

#include <algorithm>

namespace velisara {
namespace {

const char* HoursSection = "Hours";
const char* WeekdaysSection = "Weekdays";

} // namespace

const char* const ActivityWeekdayKeys[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::string ActivityHourKey(int hour) {
    return {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10)};
}

void CountActivity(ActivityCounts& pending, const LocalTime& now) {
    ++pending.Hours[static_cast<std::size_t>(std::clamp(now.Hour, 0, 23))];
    // The clock counts weekdays from Sunday; the store from Monday.
    ++pending.Weekdays[static_cast<std::size_t>((std::clamp(now.Weekday, 0, 6) + 6) % 7)];
}

void SavePendingActivity(BotStores& stores) noexcept {
    if (stores.PendingActivity.Empty()) {
        return;
    }
    try {
        const ActivityCounts& added = stores.PendingActivity;
        IniFile(stores.ActivityPath(), false).Update([&added](IniDocument& store) {
            // Every key is written, so that a new store holds all of them in order for whoever reads it.
            const auto add = [&store](const char* section, const std::string& key, std::int64_t amount) {
                store.WriteInteger(
                    section, key,
                    AddToStoredCount(store.ReadInteger(section, key, 0), static_cast<std::size_t>(amount)));
            };
            for (int hour = 0; hour < 24; ++hour) {
                add(HoursSection, ActivityHourKey(hour), added.Hours[static_cast<std::size_t>(hour)]);
            }
            for (std::size_t day = 0; day < 7; ++day) {
                add(WeekdaysSection, ActivityWeekdayKeys[day], added.Weekdays[day]);
            }
        });
        stores.PendingActivity = {};
        stores.StoreWritten(ActivityFileName);
    } catch (const std::exception& error) {
        try {
            stores.StoreWriteFailed(ActivityFileName, error);
        } catch (...) {
            // Not even the log line could be made; the counts wait for the next save all the same.
        }
    }
}

ActivityCounts ReadActivity(const std::filesystem::path& store) {
    return ActivityOf(IniDocument::Load(store));
}

ActivityCounts ActivityOf(const IniDocument& activity) {
    ActivityCounts counts;
    for (int hour = 0; hour < 24; ++hour) {
        counts.Hours[static_cast<std::size_t>(hour)] =
            std::max(0, activity.ReadInteger(HoursSection, ActivityHourKey(hour), 0));
    }
    for (std::size_t day = 0; day < 7; ++day) {
        counts.Weekdays[day] =
            std::max(0, activity.ReadInteger(WeekdaysSection, ActivityWeekdayKeys[day], 0));
    }
    return counts;
}

} // namespace velisara
