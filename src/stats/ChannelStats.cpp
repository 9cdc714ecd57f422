#include "stats/ChannelStats.h"

#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "stats/Activity.h"
#include "stats/BotStores.h"
#include "stats/StoreLayouts.h"

#include <memory>

namespace velisara {
namespace {

const char* const Section = ChannelSection;

} // namespace

std::optional<int> UpdateChannelStats(BotStores& stores, const Clock& clock, std::string_view text,
                                      int userCount) {
    if (text.empty() && userCount == 0) {
        return std::nullopt;
    }
    // The changes may be made again at the save, to a store that the operator edited meanwhile: they hold
    // their figures by value.
    const std::size_t symbols = text.size();
    const auto count = [symbols](IniDocument& store) {
        const std::int32_t before = store.ReadInteger(Section, "Symbols", 0);
        const std::int32_t posts = store.ReadInteger(Section, "Posts", 0);
        store.WriteInteger(Section, "Posts", AddToStoredCount(posts, 1));
        store.WriteInteger(Section, "Symbols", AddToStoredCount(before, symbols));
    };
    std::shared_ptr<bool> record; // an arrival's, which its change may set again at the save
    try {
        // A message's counts are saved with the others of the same delivery; an arrival is saved at once,
        // so that a record is announced only once it is stored.
        if (!text.empty()) {
            CountActivity(stores.PendingActivity, clock.Now()); // in memory only: saved by the minute
        }
        if (userCount == 0) {
            stores.StatsStore.Edit(count);
            return std::nullopt;
        }
        if (!text.empty()) {
            stores.StatsStore.Edit(count);
        }
        const LocalTime now = clock.Now();
        record = std::make_shared<bool>(false);
        stores.StatsStore.Update([record, users = userCount - 1, date = now.ShortDate(),
                                  time = now.LongTime()](IniDocument& store) {
            *record = store.ReadInteger(Section, "MaxUsers", 0) < users;
            if (*record) {
                store.WriteInteger(Section, "MaxUsers", users);
                store.WriteString(Section, "Date", date);
                store.WriteString(Section, "Time", time);
            }
        });
    } catch (const std::exception& error) {
        // A store that cannot be written must not cost the user his answer.
        stores.StoreWriteFailed(StatsFileName, error);
        return std::nullopt;
    }
    stores.StoreWritten(StatsFileName, stores.StatsStore.TakeLostChanges());
    if (*record) {
        return userCount - 1;
    }
    return std::nullopt;
}

std::string AttendanceRecordText(int users) {
    static const std::string before = cp1251("Новый рекорд посещаемости = ");
    static const std::string after = cp1251(" пользователей");
    return before + std::to_string(users) + after;
}

void SavePendingStats(BotStores& stores, bool quitting) noexcept {
    const auto save = [&stores](KeptIniFile& store, const char* name) {
        if (!store.Pending()) {
            return;
        }
        try {
            store.SavePending();
            stores.StoreWritten(name, store.TakeLostChanges());
        } catch (const std::exception& error) {
            try {
                stores.StoreWriteFailed(name, error);
            } catch (...) {
                // Not even the log line could be made; the counts wait for the next save all the same.
            }
        }
    };
    save(stores.StatsStore, StatsFileName);
    save(stores.FloodersStore, FloodersFileName);
    save(stores.NeloxStore, NeloxFileName); // only when a count of it waits for a save that failed
    if (quitting ? stores.Seen.Pending() : stores.Seen.SaveDue()) {
        try {
            stores.Seen.SavePending();
            stores.StoreWritten(SeenFileName);
        } catch (const std::exception& error) {
            try {
                stores.StoreWriteFailed(SeenFileName, error);
            } catch (...) {
                // As above: the records wait for the next save.
            }
        }
    }
}

std::string ReplyChannelStats(const std::filesystem::path& store) {
    return ReplyChannelStats(IniDocument::Load(store));
}

std::string ReplyChannelStats(const IniDocument& stats) {
    const auto value = [&](const char* key) { return stats.ReadString(Section, key, "###"); };
    // The word "Количеcтво" of the last label has a Latin "c" as its seventh letter, as users know it.
    static const std::string labels[5] = {
        cp1251("Статистика канала Main:\r\nМаксимальное число пользователей: "), cp1251(". Зафиксировано "),
        cp1251(" в "), cp1251("\r\nКоличество постов в общий чат = "),
        cp1251("\r\nКоличеcтво символов в постах = ")};
    return labels[0] + value("MaxUsers") + labels[1] + value("Date") + labels[2] + value("Time") + labels[3] +
           value("Posts") + labels[4] + value("Symbols");
}

} // namespace velisara
