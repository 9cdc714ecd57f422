#include "session/Presence.h"

#include "chat/BotState.h"
#include "core/Cp1251.h"

namespace velisara {

void SetStatus(BotState& state, int n) {
    if (n == 0) {
        state.ActiveMode = true;
        state.Window().SetTrayModeItems(false, true);
    } else if (n == 2) {
        state.ActiveMode = false;
        state.Window().SetTrayModeItems(true, false);
    }
    state.StatusChar = static_cast<char>('0' + n);
    if (state.Protocol) {
        state.Protocol->SendStatus(AllClients, std::string(1, state.StatusChar),
                                   n == 0 ? state.HelloMSG : state.AwayMSG);
    }
}

void StatusButtonClick(BotState& state, int n) {
    state.Window().SelectStatusButton(n);
    SetStatus(state, n);
}

void ActiveModeClick(BotState& state) {
    SetStatus(state, 0);
    state.Window().SetStatusButtonDown(0, true);
    state.Window().SetStatusButtonDown(2, false);
}

void SilentModeClick(BotState& state) {
    SetStatus(state, 2);
    state.Window().SetStatusButtonDown(2, true);
    state.Window().SetStatusButtonDown(0, false);
}

void SweepUsers(BotState& state) {
    static const std::string leaves = cp1251(" уходит из общего чата");
    static const std::string failedBefore = cp1251("Ошибка при удалении пользователя ");
    WindowState& window = state.Window();
    for (int n = 1; n <= state.Users.HighestFilled(); ++n) {
        User& user = state.Users[n];
        if (user.Present && !user.Answered && !state.IsBot(user.CompName)) {
            user.Present = false;
            state.ChangeUserCount(-1);
            state.Log(user.Nick + leaves, "silver");
            try {
                const long item = window.FindUserItem(user.Nick);
                if (item >= 0) {
                    window.DeleteUserItem(static_cast<std::size_t>(item));
                    window.ArrangeUserItems();
                }
            } catch (const std::exception&) {
                state.Log(failedBefore + user.Nick + ".", "yellow");
            }
        }
    }
}

void RefreshCycle(BotState& state, bool arrange) {
    SweepUsers(state);
    for (int n = 1; n <= state.Users.HighestFilled(); ++n) {
        state.Users[n].Answered = false;
    }
    if (arrange) {
        state.Window().ArrangeUserItems();
    }
    if (state.Protocol) {
        state.Protocol->SendRefresh(MainChannel, state.Login, state.BotNick, "", state.HelloMSG, AllClients,
                                    ClientVersion, std::string(1, state.ReadStatusChar()));
    }
}

} // namespace velisara
