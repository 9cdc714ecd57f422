#include "Presence.h"

#include "core/Application.h"
#include "core/Cp1251.h"

namespace velisara {

char ReadStatusChar(const WindowState& window, char& statusChar) {
    for (int button = 0; button < 4; ++button) {
        if (window.StatusButtonDown(button)) {
            statusChar = static_cast<char>('0' + button);
            break;
        }
    }
    return statusChar;
}

void SetStatus(Application& app, int n) {
    if (n == 0) {
        app.ActiveMode = true;
        app.Window().SetTrayModeItems(false, true);
    } else if (n == 2) {
        app.ActiveMode = false;
        app.Window().SetTrayModeItems(true, false);
    }
    app.StatusChar = static_cast<char>('0' + n);
    if (app.Protocol) {
        app.Protocol->SendStatus(AllClients, std::string(1, app.StatusChar),
                                 n == 0 ? app.HelloMSG : app.AwayMSG);
    }
}

void StatusButtonClick(Application& app, int n) {
    app.Window().SelectStatusButton(n);
    SetStatus(app, n);
}

void ActiveModeClick(Application& app) {
    SetStatus(app, 0);
    app.Window().SetStatusButtonDown(0, true);
    app.Window().SetStatusButtonDown(2, false);
}

void SilentModeClick(Application& app) {
    SetStatus(app, 2);
    app.Window().SetStatusButtonDown(2, true);
    app.Window().SetStatusButtonDown(0, false);
}

void SweepUsers(Application& app) {
    static const std::string leaves = cp1251(" уходит из общего чата");
    static const std::string failedBefore = cp1251("Ошибка при удалении пользователя ");
    WindowState& window = app.Window();
    for (int n = 1; n <= MaxUsers; ++n) {
        User& user = app.Users[n];
        if (user.Present && !user.Answered && !app.IsBot(user.CompName)) {
            user.Present = false;
            app.ChangeUserCount(-1);
            app.Log(user.Nick + leaves, "silver");
            try {
                const long item = window.FindUserItem(user.Nick);
                if (item >= 0) {
                    window.DeleteUserItem(static_cast<std::size_t>(item));
                    window.ArrangeUserItems();
                }
            } catch (const std::exception&) {
                app.Log(failedBefore + user.Nick + ".", "yellow");
            }
        }
        if (user.Nick.empty()) {
            break;
        }
    }
}

void RefreshCycle(Application& app, bool arrange) {
    SweepUsers(app);
    for (int n = 1; n <= MaxUsers; ++n) {
        app.Users[n].Answered = false;
        if (app.Users[n].Nick.empty()) {
            break;
        }
    }
    if (arrange) {
        app.Window().ArrangeUserItems();
    }
    if (app.Protocol) {
        app.Protocol->SendRefresh(MainChannel, app.Login, app.BotNick, "", app.HelloMSG, AllClients,
                                  ClientVersion, std::string(1, app.ReadStatusChar()));
    }
}

} // namespace velisara
