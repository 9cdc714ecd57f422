#include "services/DayBoard.h"

#include "chat/ChatTables.h"
#include "core/Cp1251.h"
#include "core/TextFile.h"
#include "wire/ChatProtocol.h"

namespace velisara {
namespace {

// Counts from Sunday as 0, and 7 is Sunday again. The number must not be negative.
const std::string& WeekdayName(int weekday) {
    static const std::string names[7] = {cp1251("воскресенье"), cp1251("понедельник"), cp1251("вторник"),
                                         cp1251("среда"),       cp1251("четверг"),     cp1251("пятница"),
                                         cp1251("суббота")};
    return names[static_cast<std::size_t>(weekday % 7)];
}

} // namespace

std::string DayBoardText(const std::filesystem::path& currentFolder, const LocalTime& today) {
    static const std::string heading = cp1251("Сегодня ");
    std::string text =
        heading + WeekdayName(today.Weekday) + " " + today.ShortDate() + "\r\n-----------------";
    for (const std::string& line : ReadTextLines(currentFolder / BoardFileName)) {
        // The break precedes each line, so an empty file leaves just the heading and the rule.
        text += "\r\n" + line;
    }
    return text;
}

void SendDayBoard(ChatProtocol& protocol, ChatTables& tables, const std::filesystem::path& currentFolder,
                  const Clock& clock, int newcomer) {
    const std::string& address = tables.Users[newcomer].CompName;
    if (tables.Outers.Contains(address)) {
        return;
    }
    protocol.SendBoard(address, AllClients, DayBoardText(currentFolder, clock.Now()));
}

} // namespace velisara
