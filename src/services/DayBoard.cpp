#include "services/DayBoard.h"

#include "chat/BotState.h"
#include "chat/Users.h"
#include "core/Cp1251.h"
#include "core/TextFile.h"

namespace velisara {
namespace {

const std::string& WeekdayName(int weekday) {
    static const std::string names[7] = {cp1251("воскресенье"), cp1251("понедельник"), cp1251("вторник"),
                                         cp1251("среда"),       cp1251("четверг"),     cp1251("пятница"),
                                         cp1251("суббота")};
    return names[static_cast<std::size_t>(weekday % 7)];
}

} // namespace

std::string DayBoardText(const BotState& state, const LocalTime& today) {
    static const std::string heading = cp1251("Сегодня ");
    std::string text =
        heading + WeekdayName(today.Weekday) + " " + today.ShortDate() + "\r\n-----------------";
    for (const std::string& line : ReadTextLines(state.Env().CurrentFolder / BoardFileName)) {
        text += "\r\n" + line;
    }
    return text;
}

void SendDayBoard(BotState& state, int newcomer) {
    const std::string& address = state.Users[newcomer].CompName;
    if (state.Outers.Contains(address)) {
        return;
    }
    state.Protocol->SendBoard(address, AllClients, DayBoardText(state, state.Env().Time->Now()));
}

} // namespace velisara
