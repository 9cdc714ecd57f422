/*
 * Turns one decoded chat message into its effects on the user table, the window's list, the log,
 * the statistics and the replies. DispatchMessage splits the text into fields, checks the leading
 * mark, looks the sender up and calls the handler whose kind matches. CONNECT and REFRESH fill
 * user records, DISCONNECT releases them, and the other handlers work with the record found before
 * they were called. The message's fields are views into the incoming text, so whatever must
 * outlive the call is copied into strings.
 */
#include "Dispatch.h"

#include "bot/Action.h"
#include "bot/Antispam.h"
#include "core/Application.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "services/Desc.h"
#include "stats/Statistika.h"
#include "stats/Top10.h"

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
    // Counts from 1 as the handlers' field lists do: D(1) is Data[0], and n must be 1 to 16. A
    // field the message lacks reads as empty.
    std::string_view D(std::size_t n) const { return Data[n - 1]; }
};

// Both r and n are settled before the handler runs and are not refreshed by it: after a rename, n
// still holds the old nick.
struct Context {
    Application& app;
    const Message& m;
    int r;         // the sender's present record, or -1
    std::string n; // the sender's nick, or his computer-name text
};

// Gives the status as a picture number, 0 when the text is not an integer.
int PictureOf(std::string_view status) {
    return ParseIniInteger(status).value_or(0);
}

// Overwrites the record at k, whether it was free or already this sender's. Callers do the
// counting and the list item themselves, as only a new arrival needs them.
void FillRecord(Application& app, int k, const Message& m) {
    User& user = app.Users[k];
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

void AddListItem(Application& app, const Message& m) {
    app.Window().AddUserItem(std::string(m.D(3)), PictureOf(m.D(8)));
    app.Window().ArrangeUserItems();
}

// TEXT: channel; text; addressee.
void OnText(Context& c) {
    Application& app = c.app;
    const Message& m = c.m;
    if (m.D(1) == MainChannel) {
        app.Window().SetLogTabIcon(1);
        const std::string text(m.D(2));
        // Each line of a longer message gets the nick: "a", CR LF, "b" from Ann is logged as
        // "<Ann> a", CR LF, "<Ann> b".
        app.Log("<" + c.n + "> " + ReplaceAll(text, "\r\n", "\r\n<" + c.n + "> "), "fuchsia");
        UpdateChannelStats(app, text, 0);
        UpdateUserStats(app.FloodersPath(), m.Sender, c.n, text);
        return;
    }
    if (m.D(1) != PrivateChannel) {
        return;
    }
    const std::string addressee(m.D(3));
    const std::string text(m.D(2));
    app.Log(app.MaskSecret("<" + c.n + "><" + addressee + "> " + text), "blue");
    // Sent ahead of the checks below, so a sender who gets no answer still gets the
    // acknowledgement.
    app.Protocol->SendReceived(m.Sender, PrivateChannel, app.AwayMSG);
    // The flood check comes last and is skipped when an earlier condition already rules out an
    // answer.
    if (!app.ActiveMode || c.n == app.BotNick || IsOuter(app.Env().CurrentFolder, m.Sender) ||
        IsFlooding(app.FloodTable, c.n, app.Env().Time->Now().TimeOfDay())) {
        return;
    }
    // Without the test for an empty phrase, an empty message would equal an unset phrase and end
    // the program. After a match the message is still answered.
    if (!app.ShutdownPhrase.empty() && text == app.ShutdownPhrase) {
        app.RequestEnd();
    }
    app.Window().SetLogTabIcon(2);
    const std::string reply = AnswerMessage(app, text, m.Sender, c.n);
    app.Log(app.MaskSecret("<" + addressee + "><" + c.n + "> " + reply), "blue");
    app.Window().SetTrayHint(app.MaskSecret("Velisara - iChat\r\n" + c.n + ": " + text));
}

// CONNECT: channel; login; nick; -; greeting; receiver; version; status.
void OnConnect(Context& c) {
    Application& app = c.app;
    const Message& m = c.m;
    if (m.D(1) != MainChannel || c.r != -1) {
        return;
    }
    const int k = app.Users.FirstFree();
    if (k == -1) {
        return; // a 513th user: nobody new is counted, stored, answered or listed
    }
    // The count goes up first, so the statistics receive a number that includes the newcomer.
    app.ChangeUserCount(+1);
    UpdateChannelStats(app, "", app.UserCount);
    FillRecord(app, k, m);
    app.Protocol->SendConnect(MainChannel, app.Login, app.BotNick, "", app.HelloMSG, m.Sender, ClientVersion,
                              std::string(1, app.ReadStatusChar()));
    SendDayBoard(app, k);
    static const std::string appears = cp1251("Появляется ");
    app.Log(appears + std::string(m.D(3)) + ". " + std::string(m.D(5)), "silver");
    AddListItem(app, m);
}

// REFRESH: the fields of CONNECT.
void OnRefresh(Context& c) {
    Application& app = c.app;
    const Message& m = c.m;
    if (m.D(1) != MainChannel) {
        return;
    }
    // A sender without a record is treated as an arrival, counted and listed; a known one only has
    // his record refreshed in place.
    int k = c.r;
    if (k == -1) {
        k = app.Users.FirstFree();
        if (k == -1) {
            return;
        }
        app.ChangeUserCount(+1);
        UpdateChannelStats(app, "", app.UserCount);
        AddListItem(app, m);
    }
    FillRecord(app, k, m);
    if (!app.IsBot(m.Sender)) {
        app.Protocol->SendRefresh(MainChannel, app.Login, app.BotNick, "", app.HelloMSG, m.Sender,
                                  ClientVersion, std::string(1, app.ReadStatusChar()));
    }
}

// DISCONNECT: channel.
void OnDisconnect(Context& c) {
    Application& app = c.app;
    if (c.m.D(1) != MainChannel || c.r == -1) {
        return;
    }
    // Only the flags change here; the other fields keep their old values until FillRecord
    // overwrites them.
    app.Users[c.r].Present = false;
    app.Users[c.r].Answered = false;
    app.ChangeUserCount(-1);
    static const std::string leaves = cp1251(" уходит из общего чата");
    app.Log(c.n + leaves, "silver");
    // The record and the count are already updated, so a failure in the window's list costs only
    // the list item and is logged.
    try {
        const long item = app.Window().FindUserItem(c.n);
        if (item >= 0) {
            app.Window().DeleteUserItem(static_cast<std::size_t>(item));
            app.Window().ArrangeUserItems();
        }
    } catch (const std::exception&) {
        static const std::string failed = cp1251("Ошибка при удалении пользователя ");
        app.Log(failed + c.n + ".", "lime");
    }
}

// STATUS: status character; status text.
void OnStatus(Context& c) {
    if (c.r == -1) {
        return;
    }
    c.app.Users[c.r].Status = std::string(c.m.D(1));
    c.app.Users[c.r].StatusText = std::string(c.m.D(2));
    // A negative result means the nick is not listed; cast to std::size_t it would become a huge
    // index.
    if (const long item = c.app.Window().FindUserItem(c.n); item >= 0) {
        c.app.Window().SetUserItemPicture(static_cast<std::size_t>(item), PictureOf(c.m.D(1)));
    }
}

void OnStatusRequest(Context& c) {
    c.app.Protocol->SendStatus(c.m.Sender, std::string(1, c.app.ReadStatusChar()), c.app.AwayMSG);
}

// RENAME: new nick.
void OnRename(Context& c) {
    if (c.r == -1) {
        return;
    }
    const std::string renamed(c.m.D(1));
    c.app.Users[c.r].Nick = renamed;
    static const std::string changes = cp1251(" меняет ник на ");
    c.app.Log(c.n + changes + renamed, "silver");
    // The list still shows the old nick, so the item is sought by c.n and not by the new name.
    if (const long item = c.app.Window().FindUserItem(c.n); item >= 0) {
        c.app.Window().RenameUserItem(static_cast<std::size_t>(item), renamed);
    }
}

// RECEIVED: channel; acknowledgement text.
void OnReceived(Context& c) {
    c.app.Window().SetLogTabIcon(0);
    c.app.Log(c.n + " : " + std::string(c.m.D(2)), "silver");
}

struct KindHandler {
    std::string_view Kind;
    void (*Handle)(Context&);
};

// A kind is matched by its exact text, and a message of a kind not in this table has no handler to
// run.
constexpr KindHandler Handlers[] = {
    {"TEXT", OnText},       {"CONNECT", OnConnect},
    {"REFRESH", OnRefresh}, {"DISCONNECT", OnDisconnect},
    {"STATUS", OnStatus},   {"STATUS_REQ", OnStatusRequest},
    {"RENAME", OnRename},   {"RECEIVED", OnReceived},
};

} // namespace

void DispatchMessage(Application& app, std::string_view text) {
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
    // Checked before the data fields are read, so a foreign text changes nothing.
    if (header[0] != Magic) {
        return;
    }
    Message m{header[1], header[2], header[3]};
    // Stops at the end of the message or after 16 fields. With two data fields, more turns false
    // at i = 1 and Data[2] to Data[15] stay empty.
    for (std::size_t i = 0; more && i < m.Data.size(); ++i) {
        const FieldResult next = NextField(text, position, FieldDelimiter, FieldDelimiter);
        m.Data[i] = next.Field;
        more = next.More;
    }
    Context c{app, m, app.Users.FindById(m.Sender), {}};
    if (c.r != -1) {
        c.n = app.Users[c.r].Nick;
        // Noted for a known sender whatever the kind, even one that no handler takes.
        app.Users[c.r].LastCounter = std::string(m.Counter);
    } else {
        // An unknown sender has no nick yet, so logs and replies name him by his identifier.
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
