#include "session/Presence.h"

#include "chat/BotIdentity.h"
#include "chat/ChatTables.h"
#include "chat/Window.h"
#include "core/Cp1251.h"
#include "wire/ChatProtocol.h"

namespace velisara {

char BotPresence::StatusChar() {
    return ReadStatusChar(window_, identity_.StatusChar);
}

void BotPresence::SetStatus(int n) {
    if (n == 0) {
        identity_.ActiveMode = true;
        window_.SetTrayModeItems(false, true);
    } else if (n == 2) {
        identity_.ActiveMode = false;
        window_.SetTrayModeItems(true, false);
    }
    identity_.StatusChar = static_cast<char>('0' + n);
    out_.SendStatus(AllClients, std::string(1, identity_.StatusChar),
                    n == 0 ? identity_.HelloMSG : identity_.AwayMSG);
}

void BotPresence::StatusButtonClick(int n) {
    window_.SelectStatusButton(n);
    SetStatus(n);
}

void BotPresence::ActiveModeClick() {
    SetStatus(0);
    window_.SetStatusButtonDown(0, true);
    window_.SetStatusButtonDown(2, false);
}

void BotPresence::SilentModeClick() {
    SetStatus(2);
    window_.SetStatusButtonDown(2, true);
    window_.SetStatusButtonDown(0, false);
}

void BotPresence::CountUsers(int change) {
    tables_.UserCount += change;
    static const std::string label = cp1251("Пользователей: ");
    window_.SetUsersLabel(label + std::to_string(tables_.UserCount));
}

void BotPresence::LeaveCommonChannel(int record, const std::string& nick, LogKind kept) {
    static const std::string leaves = cp1251(" уходит из общего чата");
    static const std::string failed = cp1251("Ошибка при удалении пользователя ");
    tables_.Users[record].Present = false;
    CountUsers(-1);
    log_.Add(ChatText(nick + leaves), LogKind::Event);
    try {
        const long item = window_.FindUserItem(nick);
        if (item >= 0) {
            window_.DeleteUserItem(static_cast<std::size_t>(item));
            window_.ArrangeUserItems();
        }
    } catch (const std::exception&) {
        log_.Add(ChatText(failed + nick + "."), kept);
    }
}

void BotPresence::SweepUsers() {
    for (int n = 1; n <= tables_.Users.HighestFilled(); ++n) {
        const User& user = tables_.Users[n];
        if (user.Present && !user.Answered && !identity_.IsBot(user.CompName)) {
            LeaveCommonChannel(n, user.Nick, LogKind::DroppedKept);
        }
    }
}

void BotPresence::RefreshCycle(bool arrange) {
    SweepUsers();
    for (int n = 1; n <= tables_.Users.HighestFilled(); ++n) {
        tables_.Users[n].Answered = false;
    }
    if (arrange) {
        window_.ArrangeUserItems();
    }
    out_.SendRefresh(MainChannel, identity_.Login, identity_.BotNick, "", identity_.HelloMSG, AllClients,
                     ClientVersion, StatusText());
}

} // namespace velisara
