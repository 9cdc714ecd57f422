#include "stats/ChannelStats.h"

#include "chat/BotState.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"

namespace velisara {
namespace {

const char* Section = "Statistika";

std::int32_t Plus(std::int32_t value, std::size_t amount) {
    // Counters wrap around like the 32-bit integers they are stored as.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(amount));
}

} // namespace

void UpdateChannelStats(BotState& state, std::string_view text, int userCount) {
    if (text.empty() && userCount == 0) {
        return;
    }
    bool record = false;
    try {
        state.StatsStore.Update([&](IniDocument& store) {
            if (!text.empty()) {
                const std::int32_t symbols = store.ReadInteger(Section, "Symbols", 0);
                const std::int32_t posts = store.ReadInteger(Section, "Posts", 0);
                store.WriteInteger(Section, "Posts", Plus(posts, 1));
                store.WriteInteger(Section, "Symbols", Plus(symbols, text.size()));
            }
            if (userCount != 0 && store.ReadInteger(Section, "MaxUsers", 0) < userCount - 1) {
                const LocalTime now = state.Env().Time->Now();
                store.WriteInteger(Section, "MaxUsers", userCount - 1);
                store.WriteString(Section, "Date", now.ShortDate());
                store.WriteString(Section, "Time", now.LongTime());
                record = true;
            }
        });
    } catch (const std::exception& error) {
        // A store that cannot be written must not cost the user his answer; say so once until it works.
        if (!state.StatsStoreFailing) {
            state.StatsStoreFailing = true;
            static const std::string failed = cp1251("Не удаётся записать статистику: ");
            state.Log(failed + Utf8ToCp1251(error.what()), "silver");
        }
        return;
    }
    state.StatsStoreFailing = false;
    if (record) {
        static const std::string before = cp1251("Новый рекорд посещаемости = ");
        static const std::string after = cp1251(" пользователей");
        state.Protocol->SendText(AllClients, MainChannel, before + std::to_string(userCount - 1) + after,
                                 AllClients);
    }
}

std::string ReplyChannelStats(const std::filesystem::path& store) {
    const IniDocument stats = IniDocument::Load(store);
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
