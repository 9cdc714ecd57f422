/*
 * Builds the day's board and sends it through the application's protocol, taking the folder and
 * the clock from its environment. The outer check comes first and ends the call early; otherwise
 * the board file is read anew for this newcomer.
 */
#include "Desc.h"

#include "core/Application.h"
#include "core/Cp1251.h"
#include "core/TextFile.h"
#include "session/CUsers.h"

namespace velisara {
namespace {

// The remainder keeps the index below 7 for any weekday that is not negative: 8 gives Monday, like
// 1.
const std::string& WeekdayName(int weekday) {
    static const std::string names[7] = {cp1251("воскресенье"), cp1251("понедельник"), cp1251("вторник"),
                                         cp1251("среда"),       cp1251("четверг"),     cp1251("пятница"),
                                         cp1251("суббота")};
    return names[static_cast<std::size_t>(weekday % 7)];
}

} // namespace

std::string DayBoardText(const Application& app, const LocalTime& today) {
    static const std::string heading = cp1251("Сегодня ");
    std::string text =
        heading + WeekdayName(today.Weekday) + " " + today.ShortDate() + "\r\n-----------------";
    for (const std::string& line : ReadTextLines(app.Env().CurrentFolder / BoardFileName)) {
        text += "\r\n" + line;
    }
    return text;
}

void SendDayBoard(Application& app, int newcomer) {
    const std::string& address = app.Users[newcomer].CompName;
    if (IsOuter(app.Env().CurrentFolder, address)) {
        return;
    }
    // Protocol and the environment's Time must be set by now, as both are dereferenced unchecked.
    app.Protocol->SendBoard(address, AllClients, DayBoardText(app, app.Env().Time->Now()));
}

} // namespace velisara
