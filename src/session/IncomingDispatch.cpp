#include "session/IncomingDispatch.h"

#include "bot/Commands.h"
#include "bot/FloodGuard.h"
#include "chat/BotState.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "services/DayBoard.h"
#include "stats/ChannelStats.h"
#include "stats/UserStats.h"

#include <array>
#include <string>

namespace velisara {
namespace {

// The fields of one message: header f2 (counter), f3 (sender), f4 (kind) and data fields d1..d16.
struct Message {
    std::string_view Counter;
    std::string_view Sender;
    std::string_view Kind;
    std::array<std::string_view, 16> Data{};
    std::string_view D(std::size_t n) const { return Data[n - 1]; }
};

struct Context {
    BotState& state;
    const Message& m;
    int r;         // the sender's present record, or -1
    std::string n; // the sender's nick, or his computer-name text
};

int PictureOf(std::string_view status) {
    return ParseIniInteger(status).value_or(0);
}

void FillRecord(BotState& state, int k, const Message& m) {
    User& user = state.Users[k];
    state.Users.NoteFilled(k);
    user.Present = true;
    user.CompName = std::string(m.Sender);
    user.Nick = std::string(m.D(3));
    user.LastCounter = std::string(m.Counter);
    user.Login = std::string(m.D(2));
    user.StatusText = std::string(m.D(5));
    user.Version = std::string(m.D(7));
    user.Status = std::string(m.D(8));
    user.Answered = true;
}

void AddListItem(BotState& state, const Message& m) {
    state.Window().AddUserItem(std::string(m.D(3)), PictureOf(m.D(8)));
    state.Window().ArrangeUserItems();
}

// An arrival's count for the attendance record; a new record is announced in the common channel.
void CountArrival(BotState& state) {
    if (const auto record = UpdateChannelStats(state, "", state.UserCount)) {
        state.Protocol->SendText(AllClients, MainChannel, AttendanceRecordText(*record), AllClients);
    }
}

// TEXT: channel; text; addressee.
void OnText(Context& c) {
    BotState& state = c.state;
    const Message& m = c.m;
    if (m.D(1) == MainChannel) {
        state.Window().SetLogTabIcon(1);
        const std::string text(m.D(2));
        state.Log("<" + c.n + "> " + ReplaceAll(text, "\r\n", "\r\n<" + c.n + "> "), "fuchsia");
        UpdateChannelStats(state, text, 0);
        try {
            UpdateUserStats(state.FloodersStore, m.Sender, c.n, text);
        } catch (const std::exception& error) {
            state.StoreWriteFailed(FloodersFileName, error); // its counts wait for a save that succeeds
        }
        return;
    }
    if (m.D(1) != PrivateChannel) {
        return;
    }
    const std::string addressee(m.D(3));
    const std::string text(m.D(2));
    state.Log(state.MaskSecret("<" + c.n + "><" + addressee + "> " + text), "blue");
    state.Protocol->SendReceived(m.Sender, PrivateChannel, state.AwayMSG);
    if (!state.ActiveMode || c.n == state.BotNick || state.Outers.Contains(m.Sender)) {
        return;
    }
    if (IsFlooding(state.FloodTable, c.n, state.Env().Time->Now().TimeOfDay())) {
        // The user hears nothing, as the chat expects; the operator is told once until the nick gets
        // through again.
        static const std::string flooding =
            cp1251(" пишет слишком часто: после трёх сообщений подряд ответа нет на те, что приходят раньше "
                   "чем через 11 секунд после предыдущего (защита от флуда)");
        if (FloodRecord* record = state.FloodTable.Find(c.n); record && !record->Told) {
            record->Told = true;
            state.Log(c.n + flooding, "silver");
        }
        return;
    }
    if (!state.ShutdownPhrase.empty() && text == state.ShutdownPhrase) {
        state.RequestEnd();
    }
    state.Window().SetLogTabIcon(2);
    const Answer answer = AnswerMessage(state, text, m.Sender, c.n);
    if (!answer.Deferred) {
        state.LogReply(addressee, c.n, answer.Reply, answer.TooLong);
    }
    state.Window().SetTrayHint(state.MaskSecret("Velisara - iChat\r\n" + c.n + ": " + text));
}

// CONNECT: channel; login; nick; -; greeting; receiver; version; status.
void OnConnect(Context& c) {
    BotState& state = c.state;
    const Message& m = c.m;
    if (m.D(1) != MainChannel || c.r != -1) {
        return;
    }
    const int k = state.Users.FirstFree();
    if (k == -1) {
        return; // a 513th user: nobody new is counted, stored, answered or listed
    }
    state.ChangeUserCount(+1);
    CountArrival(state);
    FillRecord(state, k, m);
    state.Protocol->SendConnect(MainChannel, state.Login, state.BotNick, "", state.HelloMSG, m.Sender,
                                ClientVersion, std::string(1, state.ReadStatusChar()));
    try {
        SendDayBoard(state, k);
    } catch (const FileError&) {
        // Without "OUTERS" or "BOARD.txt" there is no board (start-up said so); the newcomer is still shown.
    }
    static const std::string appears = cp1251("Появляется ");
    state.Log(appears + std::string(m.D(3)) + ". " + std::string(m.D(5)), "silver");
    AddListItem(state, m);
}

// REFRESH: the fields of CONNECT; the receiver is "*" for a refresh asked of everyone.
void OnRefresh(Context& c) {
    BotState& state = c.state;
    const Message& m = c.m;
    if (m.D(1) != MainChannel) {
        return;
    }
    int k = c.r;
    if (k == -1) {
        k = state.Users.FirstFree();
        if (k == -1) {
            return;
        }
        state.ChangeUserCount(+1);
        CountArrival(state);
        AddListItem(state, m);
    }
    FillRecord(state, k, m);
    // Only a refresh asked of everyone is answered: one addressed to the bot is itself an answer, and two
    // clients that answered answers (two bots) would answer each other for ever.
    if (!state.IsBot(m.Sender) && m.D(6) == AllClients) {
        state.Protocol->SendRefresh(MainChannel, state.Login, state.BotNick, "", state.HelloMSG, m.Sender,
                                    ClientVersion, std::string(1, state.ReadStatusChar()));
    }
}

// DISCONNECT: channel.
void OnDisconnect(Context& c) {
    BotState& state = c.state;
    if (c.m.D(1) != MainChannel || c.r == -1) {
        return;
    }
    state.Users[c.r].Present = false;
    state.Users[c.r].Answered = false;
    state.ChangeUserCount(-1);
    static const std::string leaves = cp1251(" уходит из общего чата");
    state.Log(c.n + leaves, "silver");
    try {
        const long item = state.Window().FindUserItem(c.n);
        if (item >= 0) {
            state.Window().DeleteUserItem(static_cast<std::size_t>(item));
            state.Window().ArrangeUserItems();
        }
    } catch (const std::exception&) {
        static const std::string failed = cp1251("Ошибка при удалении пользователя ");
        state.Log(failed + c.n + ".", "lime");
    }
}

// STATUS: status character; status text.
void OnStatus(Context& c) {
    if (c.r == -1) {
        return;
    }
    c.state.Users[c.r].Status = std::string(c.m.D(1));
    c.state.Users[c.r].StatusText = std::string(c.m.D(2));
    if (const long item = c.state.Window().FindUserItem(c.n); item >= 0) {
        c.state.Window().SetUserItemPicture(static_cast<std::size_t>(item), PictureOf(c.m.D(1)));
    }
}

void OnStatusRequest(Context& c) {
    c.state.Protocol->SendStatus(c.m.Sender, std::string(1, c.state.ReadStatusChar()), c.state.AwayMSG);
}

// RENAME: new nick.
void OnRename(Context& c) {
    if (c.r == -1) {
        return;
    }
    const std::string renamed(c.m.D(1));
    c.state.Users[c.r].Nick = renamed;
    static const std::string changes = cp1251(" меняет ник на ");
    c.state.Log(c.n + changes + renamed, "silver");
    if (const long item = c.state.Window().FindUserItem(c.n); item >= 0) {
        c.state.Window().RenameUserItem(static_cast<std::size_t>(item), renamed);
    }
}

// RECEIVED: channel; acknowledgement text.
void OnReceived(Context& c) {
    c.state.Window().SetLogTabIcon(0);
    c.state.Log(c.n + " : " + std::string(c.m.D(2)), "silver");
}

struct KindHandler {
    std::string_view Kind;
    void (*Handle)(Context&);
};

constexpr KindHandler Handlers[] = {
    {"TEXT", OnText},       {"CONNECT", OnConnect},
    {"REFRESH", OnRefresh}, {"DISCONNECT", OnDisconnect},
    {"STATUS", OnStatus},   {"STATUS_REQ", OnStatusRequest},
    {"RENAME", OnRename},   {"RECEIVED", OnReceived},
};

} // namespace

void DispatchMessage(BotState& state, std::string_view text) {
    std::size_t position = 0;
    std::array<std::string_view, 4> header{};
    bool more = true;
    for (auto& field : header) {
        // Once the last field is read, the fields that the message lacks are empty.
        if (more) {
            const FieldResult next = NextField(text, position, FieldDelimiter, FieldDelimiter);
            field = next.Field;
            more = next.More;
        }
    }
    if (header[0] != Magic) {
        return;
    }
    Message m{header[1], header[2], header[3]};
    for (std::size_t i = 0; more && i < m.Data.size(); ++i) {
        const FieldResult next = NextField(text, position, FieldDelimiter, FieldDelimiter);
        m.Data[i] = next.Field;
        more = next.More;
    }
    Context c{state, m, state.Users.FindById(m.Sender), {}};
    if (c.r != -1) {
        c.n = state.Users[c.r].Nick;
        state.Users[c.r].LastCounter = std::string(m.Counter);
    } else {
        c.n = std::string(m.Sender);
    }
    for (const KindHandler& handler : Handlers) {
        if (handler.Kind == m.Kind) {
            handler.Handle(c);
            return;
        }
    }
}

} // namespace velisara
