#include "session/IncomingDispatch.h"

#include "bot/Commands.h"
#include "bot/Extras.h"
#include "bot/FloodGuard.h"
#include "bot/Tell.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/Surroundings.h"
#include "chat/Window.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "services/DayBoard.h"
#include "session/Presence.h"
#include "stats/BotStores.h"
#include "stats/ChannelStats.h"
#include "stats/UserStats.h"
#include "wire/ChatProtocol.h"

#include <array>
#include <string>

namespace velisara {
namespace {

using Message = MessageFields;

struct Incoming {
    CommandParts& parts;
    BotPresence& presence;
    EndRequest& end;
    const Message& m;
    int record;       // the sender's present record, or -1
    std::string nick; // the sender's nick, or his computer-name text
};

int PictureOf(std::string_view status) {
    return ParseIniInteger(status).value_or(0);
}

void FillRecord(CommandParts& parts, int k, const Message& m) {
    User& user = parts.Tables.Users[k];
    parts.Tables.Users.NoteFilled(k);
    user.Present = true;
    user.CompName = std::string(m.Sender);
    user.Nick = KeptNick(m.D(3));
    user.LastCounter = std::string(m.Counter);
    user.Login = std::string(m.D(2));
    user.StatusText = std::string(m.D(5));
    user.Version = std::string(m.D(7));
    user.Status = std::string(m.D(8));
    user.Answered = true;
}

void AddListItem(CommandParts& parts, const Message& m) {
    parts.Window.AddUserItem(KeptNick(m.D(3)), PictureOf(m.D(8)));
    parts.Window.ArrangeUserItems();
}

// What a nick did, for "!был", when the settings keep such records.
void NoteSeen(CommandParts& parts, std::string_view nick, SeenRecord::Deed deed,
              std::string_view other = {}) {
    if (parts.Extras.Seen) {
        parts.Stores.Seen.Note(nick, deed, parts.Env.Time->Now(), other);
    }
}

// An arrival's count for the attendance record; a new record is announced in the common channel.
void CountArrival(CommandParts& parts) {
    if (const auto record = UpdateChannelStats(parts.Stores, *parts.Env.Time, "", parts.Tables.UserCount)) {
        parts.Out.SendText(AllClients, MainChannel, AttendanceRecordText(*record), AllClients);
    }
}

// What the operator's log says after the nick of a message the flood guard leaves unanswered.
const std::string& FloodDropText(FloodDrop drop) {
    static const std::string tooFast =
        cp1251(" пишет слишком часто: после трёх сообщений подряд ответа нет на те, что приходят раньше "
               "чем через 11 секунд после предыдущего (защита от флуда)");
    static const std::string bottle =
        cp1251(" крутил бутылочку: ответа нет на его сообщения в ближайшие 20 секунд после игры (пауза "
               "бутылочки)");
    static const std::string midnight =
        cp1251(" без ответа: после полуночи время суток началось заново, и защита от флуда сочла первое "
               "сообщение слишком частым");
    switch (drop) {
    case FloodDrop::BottlePause:
        return bottle;
    case FloodDrop::ClockWentRound:
        return midnight;
    default:
        return tooFast;
    }
}

// A private message after its receipt: answered unless the mode, the sender or the flood guard says not.
void AnswerPrivately(Incoming& c, const std::string& text, const std::string& addressee) {
    CommandParts& parts = c.parts;
    const Message& m = c.m;
    if (!parts.Identity.ActiveMode || c.nick == parts.Identity.BotNick ||
        parts.Tables.Outers.Contains(m.Sender)) {
        return;
    }
    if (const FloodDrop drop = CheckFlooding(parts.Tables.Floods, c.nick, parts.Env.Time->Now().TimeOfDay());
        drop != FloodDrop::Answered) {
        // The user hears nothing, as the chat expects; the operator is told once for each reason until the
        // nick gets through again.
        if (FloodRecord* record = parts.Tables.Floods.Find(c.nick); record && record->Told != drop) {
            record->Told = drop;
            parts.Log.Add(ChatText(c.nick + FloodDropText(drop)), LogKind::Event);
        }
        return;
    }
    if (!parts.Identity.ShutdownPhrase.empty() && text == parts.Identity.ShutdownPhrase) {
        c.end.Request();
    }
    parts.Window.SetLogTabIcon(2);
    const Answer answer = AnswerMessage(parts, text, m.Sender, c.nick);
    if (!answer.Deferred) {
        parts.Log.Reply(parts.Identity, addressee, c.nick, answer.Reply, answer.TooLong);
    }
    parts.Window.SetTrayHint(parts.Identity.MaskSecret("Velisara - iChat\r\n" + c.nick + ": " + text));
}

// TEXT: channel; text; addressee.
void OnText(Incoming& c) {
    CommandParts& parts = c.parts;
    const Message& m = c.m;
    if (m.D(1) == MainChannel) {
        parts.Window.SetLogTabIcon(1);
        const std::string text(m.D(2));
        parts.Log.Add(ChatText("<" + c.nick + "> " + ReplaceAll(text, "\r\n", "\r\n<" + c.nick + "> ")),
                      LogKind::CommonChannel);
        UpdateChannelStats(parts.Stores, *parts.Env.Time, text, 0);
        if (c.record != -1) {
            NoteSeen(parts, c.nick, SeenRecord::Deed::Spoke); // by his nick, not a stranger's computer name
            DeliverWaitingMessages(parts, c.record);
        }
        try {
            UpdateUserStats(parts.Stores.FloodersStore, m.Sender, c.nick, text);
        } catch (const std::exception& error) {
            parts.Stores.StoreWriteFailed(FloodersFileName,
                                          error); // its counts wait for a save that succeeds
        }
        return;
    }
    if (m.D(1) != PrivateChannel) {
        return;
    }
    const std::string addressee(m.D(3));
    const std::string text(m.D(2));
    parts.Log.Add(ChatText(parts.Identity.MaskSecret("<" + c.nick + "><" + addressee + "> " + text)),
                  LogKind::Private);
    parts.Out.SendReceived(m.Sender, PrivateChannel, parts.Identity.AwayMSG);
    if (c.record != -1) {
        NoteSeen(parts, c.nick, SeenRecord::Deed::Spoke);
        DeliverWaitingMessages(parts, c.record); // what waits for him comes before the answer
    }
    try {
        AnswerPrivately(c, text, addressee);
    } catch (const FileError& failure) {
        // A file the answer needs cannot be read (out of descriptors, a damaged disk): the asker hears
        // nothing, as the chat has it, and the operator is told why.
        static const std::string unanswered = cp1251(" осталось без ответа: ");
        parts.Log.Add(ChatText(cp1251("Сообщение от ") + c.nick + unanswered + Utf8ToCp1251(failure.what())),
                      LogKind::Trouble);
        throw;
    }
}

// CONNECT: channel; login; nick; -; greeting; receiver; version; status.
void OnConnect(Incoming& c) {
    CommandParts& parts = c.parts;
    const Message& m = c.m;
    if (m.D(1) != MainChannel || c.record != -1) {
        return;
    }
    const int k = parts.Tables.Users.FirstFree();
    if (k == -1) {
        return; // a 513th user: nobody new is counted, stored, answered or listed
    }
    c.presence.CountUsers(+1);
    CountArrival(parts);
    FillRecord(parts, k, m);
    NoteSeen(parts, parts.Tables.Users[k].Nick, SeenRecord::Deed::Came);
    parts.Out.SendConnect(MainChannel, parts.Identity.Login, parts.Identity.BotNick, "",
                          parts.Identity.HelloMSG, m.Sender, ClientVersion, c.presence.StatusText());
    try {
        SendDayBoard(parts.Out, parts.Tables, parts.Env.CurrentFolder, *parts.Env.Time, k);
    } catch (const FileError&) {
        // Without "OUTERS" or "BOARD.txt" there is no board (start-up said so); the newcomer is still shown.
    }
    static const std::string appears = cp1251("Появляется ");
    parts.Log.Add(ChatText(appears + KeptNick(m.D(3)) + ". " + std::string(m.D(5))), LogKind::Event);
    AddListItem(parts, m);
    DeliverWaitingMessages(parts, k);
}

// REFRESH: the fields of CONNECT; the receiver is "*" for a refresh asked of everyone.
void OnRefresh(Incoming& c) {
    CommandParts& parts = c.parts;
    const Message& m = c.m;
    if (m.D(1) != MainChannel) {
        return;
    }
    int k = c.record;
    const bool arrived = k == -1;
    if (arrived) {
        k = parts.Tables.Users.FirstFree();
        if (k == -1) {
            return;
        }
        c.presence.CountUsers(+1);
        CountArrival(parts);
        AddListItem(parts, m);
    }
    FillRecord(parts, k, m);
    if (arrived) {
        NoteSeen(parts, parts.Tables.Users[k].Nick, SeenRecord::Deed::Came);
    }
    // Only a refresh asked of everyone is answered: one addressed to the bot is itself an answer, and two
    // clients that answered answers (two bots) would answer each other for ever.
    if (!parts.Identity.IsBot(m.Sender) && m.D(6) == AllClients) {
        parts.Out.SendRefresh(MainChannel, parts.Identity.Login, parts.Identity.BotNick, "",
                              parts.Identity.HelloMSG, m.Sender, ClientVersion, c.presence.StatusText());
    }
    if (arrived) {
        DeliverWaitingMessages(parts, k);
    }
}

// DISCONNECT: channel.
void OnDisconnect(Incoming& c) {
    CommandParts& parts = c.parts;
    if (c.m.D(1) != MainChannel || c.record == -1) {
        return;
    }
    parts.Tables.Users[c.record].Answered = false;
    NoteSeen(parts, c.nick, SeenRecord::Deed::Left);
    c.presence.LeaveCommonChannel(c.record, c.nick, LogKind::LeaverKept);
}

// STATUS: status character; status text.
void OnStatus(Incoming& c) {
    if (c.record == -1) {
        return;
    }
    c.parts.Tables.Users[c.record].Status = std::string(c.m.D(1));
    c.parts.Tables.Users[c.record].StatusText = std::string(c.m.D(2));
    if (const long item = c.parts.Window.FindUserItem(c.nick); item >= 0) {
        c.parts.Window.SetUserItemPicture(static_cast<std::size_t>(item), PictureOf(c.m.D(1)));
    }
}

void OnStatusRequest(Incoming& c) {
    c.parts.Out.SendStatus(c.m.Sender, c.presence.StatusText(), c.parts.Identity.AwayMSG);
}

// RENAME: new nick.
void OnRename(Incoming& c) {
    if (c.record == -1) {
        return;
    }
    const std::string renamed = KeptNick(c.m.D(1));
    c.parts.Tables.Users[c.record].Nick = renamed;
    NoteSeen(c.parts, c.nick, SeenRecord::Deed::RenamedTo, renamed);
    NoteSeen(c.parts, renamed, SeenRecord::Deed::RenamedFrom, c.nick);
    static const std::string changes = cp1251(" меняет ник на ");
    c.parts.Log.Add(ChatText(c.nick + changes + renamed), LogKind::Event);
    if (const long item = c.parts.Window.FindUserItem(c.nick); item >= 0) {
        c.parts.Window.RenameUserItem(static_cast<std::size_t>(item), renamed);
    }
    DeliverWaitingMessages(c.parts, c.record); // he appears under the new nick
}

// RECEIVED: channel; acknowledgement text.
void OnReceived(Incoming& c) {
    c.parts.Window.SetLogTabIcon(0);
    c.parts.Log.Add(ChatText(c.nick + " : " + std::string(c.m.D(2))), LogKind::Event);
}

struct KindHandler {
    std::string_view Kind;
    void (*Handle)(Incoming&);
};

constexpr KindHandler Handlers[] = {
    {"TEXT", OnText},       {"CONNECT", OnConnect},
    {"REFRESH", OnRefresh}, {"DISCONNECT", OnDisconnect},
    {"STATUS", OnStatus},   {"STATUS_REQ", OnStatusRequest},
    {"RENAME", OnRename},   {"RECEIVED", OnReceived},
};

} // namespace

void IncomingDispatch::Dispatch(std::string_view text) {
    const Message m = ReadMessageFields(text);
    if (m.Magic != Magic) {
        return;
    }
    CommandParts& parts = parts_;
    Incoming c{parts, presence_, end_, m, parts.Tables.Users.FindById(m.Sender), {}};
    if (c.record != -1) {
        c.nick = parts.Tables.Users[c.record].Nick;
        parts.Tables.Users[c.record].LastCounter = std::string(m.Counter);
    } else {
        c.nick = std::string(m.Sender);
    }
    for (const KindHandler& handler : Handlers) {
        if (handler.Kind == m.Kind) {
            handler.Handle(c);
            return;
        }
    }
}

} // namespace velisara
