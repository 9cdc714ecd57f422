#include "session/Presence.h"

#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/Outbox.h"
#include "chat/Window.h"
#include "core/Cp1251.h"

namespace velisara {

char ReadStatusChar(BotParts& parts) {
    return ReadStatusChar(parts.Log.Window(), parts.Identity.StatusChar);
}

void SetStatus(BotParts& parts, int n) {
    if (n == 0) {
        parts.Identity.ActiveMode = true;
        parts.Log.Window().SetTrayModeItems(false, true);
    } else if (n == 2) {
        parts.Identity.ActiveMode = false;
        parts.Log.Window().SetTrayModeItems(true, false);
    }
    parts.Identity.StatusChar = static_cast<char>('0' + n);
    if (parts.Out) {
        parts.Out->SendStatus(AllClients, std::string(1, parts.Identity.StatusChar),
                              n == 0 ? parts.Identity.HelloMSG : parts.Identity.AwayMSG);
    }
}

void StatusButtonClick(BotParts& parts, int n) {
    parts.Log.Window().SelectStatusButton(n);
    SetStatus(parts, n);
}

void ActiveModeClick(BotParts& parts) {
    SetStatus(parts, 0);
    parts.Log.Window().SetStatusButtonDown(0, true);
    parts.Log.Window().SetStatusButtonDown(2, false);
}

void SilentModeClick(BotParts& parts) {
    SetStatus(parts, 2);
    parts.Log.Window().SetStatusButtonDown(2, true);
    parts.Log.Window().SetStatusButtonDown(0, false);
}

void LeaveCommonChannel(BotParts& parts, int record, const std::string& nick, LogKind kept) {
    static const std::string leaves = cp1251(" уходит из общего чата");
    static const std::string failed = cp1251("Ошибка при удалении пользователя ");
    WindowState& window = parts.Log.Window();
    parts.Tables.Users[record].Present = false;
    parts.Tables.ChangeUserCount(-1, window);
    parts.Log.Add(nick + leaves, LogKind::Event);
    try {
        const long item = window.FindUserItem(nick);
        if (item >= 0) {
            window.DeleteUserItem(static_cast<std::size_t>(item));
            window.ArrangeUserItems();
        }
    } catch (const std::exception&) {
        parts.Log.Add(failed + nick + ".", kept);
    }
}

void SweepUsers(BotParts& parts) {
    for (int n = 1; n <= parts.Tables.Users.HighestFilled(); ++n) {
        const User& user = parts.Tables.Users[n];
        if (user.Present && !user.Answered && !parts.Identity.IsBot(user.CompName)) {
            LeaveCommonChannel(parts, n, user.Nick, LogKind::DroppedKept);
        }
    }
}

void RefreshCycle(BotParts& parts, bool arrange) {
    SweepUsers(parts);
    for (int n = 1; n <= parts.Tables.Users.HighestFilled(); ++n) {
        parts.Tables.Users[n].Answered = false;
    }
    if (arrange) {
        parts.Log.Window().ArrangeUserItems();
    }
    if (parts.Out) {
        parts.Out->SendRefresh(MainChannel, parts.Identity.Login, parts.Identity.BotNick, "",
                               parts.Identity.HelloMSG, AllClients, ClientVersion,
                               std::string(1, ReadStatusChar(parts)));
    }
}

} // namespace velisara
