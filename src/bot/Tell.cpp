/*
 * Takes messages for absent users into a store and hands them over later. LeaveMessage checks the
 * asker, the recipient and the length before anything is stored, so that what it keeps can go out
 * as one packet. DeliverWaitingMessages collects what waits for a nick, removes it from the store,
 * and only then sends it and the receipts. Both report the outcome of their store writes to
 * parts.Stores and log messages that expired.
 */
#include "bot/Tell.h"

#include "bot/Extras.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/HomeFiles.h"
#include "chat/Surroundings.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/TextHelpers.h"
#include "stats/BotStores.h"
#include "stats/WaitingMessages.h"
#include "wire/ChatProtocol.h"

#include <algorithm>
#include <set>

namespace velisara {
namespace {

const std::string& AsksToPass() {
    static const std::string text = cp1251(" просил передать (");
    return text;
}

// What the recipient reads: «Вася просил передать (вчера в 18:02): текст».
std::string DeliveredText(const WaitingMessage& message, std::int64_t now) {
    return message.From + AsksToPass() + WhenLeft(message.Stamp, now) + "): " + message.Text;
}

// The text in pieces that each fit room bytes, cut between lines where it can, never inside a line break.
std::vector<std::string> PiecesThatFit(const std::string& text, std::size_t room) {
    std::vector<std::string> pieces;
    // Two bytes are the least that works: below that, room - 2 would wrap round, and a piece
    // holding only "\r" would be cut to nothing, so the loop would not end.
    room = std::max<std::size_t>(room, 2);
    std::string_view rest = text;
    while (rest.size() > room) {
        // The search starts at room - 2 so that the whole break lies within the room. With room 8,
        // "abcd\r\nefgh" is cut at 4 into "abcd" and "efgh", and the break itself is dropped.
        std::size_t cut = rest.rfind("\r\n", room - 2);
        // A break at the very start would give an empty piece, so it is treated like a line too
        // long for the room: a hard cut, one byte earlier if the last byte is "\r", to keep it
        // with its "\n".
        if (cut == std::string_view::npos || cut == 0) {
            cut = rest[room - 1] == '\r' ? room - 1 : room;
            pieces.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut);
        } else {
            pieces.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut + 2);
        }
    }
    // The remainder is added even when it is empty, so an empty text still gives one piece.
    pieces.emplace_back(rest);
    return pieces;
}

void SendPrivately(CommandParts& parts, const std::string& address, const std::string& nick,
                   const std::string& text) {
    // Each piece gets its own log entry; one that SendText did not send is logged as not sent, and
    // the loop goes on with the next.
    for (const std::string& piece : PiecesThatFit(text, parts.Out.TextRoom(address, PrivateChannel, nick))) {
        const bool sent = parts.Out.SendText(address, PrivateChannel, piece, nick);
        parts.Log.Reply(parts.Identity, parts.Identity.BotNick, nick, piece, !sent);
    }
}

std::string ExpiredText(const WaitingMessage& message) {
    return cp1251("Сообщение от ") + message.From + cp1251(" для ") + message.To +
           cp1251(" забыто: оно ждало дольше 30 дней");
}

} // namespace

std::string LeaveMessage(CommandParts& parts, const std::optional<NickAndRest>& named,
                         std::string_view address, std::string_view nick) {
    static const std::string usage =
        cp1251("Кому и что передать? Напишите «!передай Ник текст» (ник с пробелами — в кавычках)");
    if (!named || named->Nick.empty() || named->Rest.empty()) {
        return usage;
    }
    // The record found by address must also carry the asker's nick, as the receipt is later sent
    // to whoever holds that nick. The test for -1 comes first because the result is used as an
    // index.
    const int asker = parts.Tables.Users.FindById(address);
    if (asker == -1 || parts.Tables.Users[asker].Nick != nick) {
        return cp1251("Передаю сообщения только от тех, кто в чате: войдите в чат и напишите снова");
    }
    if (named->Nick == parts.Identity.BotNick) {
        return cp1251("Мне передавать не нужно: я и так читаю всё, что мне пишут");
    }
    if (named->Nick == nick) {
        return cp1251("Себе передавать не нужно");
    }
    // The message goes as one packet with who left it and when, to a nick as long as this one.
    const WaitingMessage longest{0, named->Nick, std::string(nick), 0, {}};
    // An empty message is formatted just as at delivery to measure what surrounds the text. Ten
    // bytes for a date are added, because the wording of WhenLeft depends on how much later the
    // delivery happens.
    const std::size_t prefix = DeliveredText(longest, 0).size() + std::string_view("00.00.0000").size();
    const std::size_t room = parts.Out.TextRoom(address, PrivateChannel, named->Nick);
    // The sizes are unsigned, so the subtraction is guarded. With a room of 400 and a prefix of
    // 60, a text of 340 bytes is kept and one of 341 refused; with no room left every text is
    // refused.
    const std::size_t most = room > prefix ? room - prefix : 0;
    if (named->Rest.size() > most) {
        return cp1251("Слишком длинное сообщение: передаю не больше ") + std::to_string(most) +
               cp1251(" знаков, а в этом ") + std::to_string(named->Rest.size());
    }
    std::vector<WaitingMessage> expired;
    WaitingMessages::Refusal refusal{};
    try {
        refusal = parts.Stores.Tell.Keep(named->Nick, nick, named->Rest, LocalMinutes(parts.Env.Time->Now()),
                                         &expired);
        parts.Stores.StoreWritten(TellFileName);
    } catch (const FileError& failure) {
        // A failed save must not be answered as kept; the expired messages are not logged as
        // forgotten either.
        parts.Stores.StoreWriteFailed(TellFileName, failure);
        return cp1251("Не смогла сохранить сообщение, оно не будет передано: попробуйте позже");
    }
    // Logged before the refusal is looked at, so expired messages are recorded even when the new
    // one is not accepted.
    for (const WaitingMessage& message : expired) {
        parts.Log.Add(ChatText(ExpiredText(message)), LogKind::Event);
    }
    switch (refusal) {
    case WaitingMessages::Refusal::TooManyForOne:
        return cp1251("Для ") + named->Nick + cp1251(" уже ждут ") +
               std::to_string(WaitingMessages::MostForOne) +
               cp1251(" сообщений: больше не принимаю, пока он их не получит");
    case WaitingMessages::Refusal::TooManyInAll:
        return cp1251("Уже ждут передачи ") + std::to_string(WaitingMessages::MostInAll) +
               cp1251(" сообщений: больше не принимаю, пока их не получат");
    case WaitingMessages::Refusal::None:
        break;
    }
    return cp1251("Сообщение для ") + named->Nick +
           cp1251(" сохранено: передам, когда он появится в чате или что-нибудь напишет");
}

void DeliverWaitingMessages(CommandParts& parts, int record) {
    // Checked before the store is touched, so in silent mode the messages stay where they are.
    if (!parts.Extras.Tell || !parts.Identity.ActiveMode) {
        return;
    }
    const User& user = parts.Tables.Users[record];
    // Asked for every message anyone writes: nothing more is done while nothing waits for him.
    try {
        if (!parts.Stores.Tell.AnyFor(user.Nick) || user.Nick == parts.Identity.BotNick) {
            return;
        }
    } catch (const FileError& failure) {
        // Nothing is lost: what waits goes once the store can be read again.
        if (parts.Stores.Tell.TakeFirstReadFailure()) {
            parts.Log.Add(ChatText::FromUtf8(std::string("Сообщения для передачи не читаются, они ждут: ") +
                                             failure.what()),
                          LogKind::Trouble);
        }
        return;
    }
    // Copies, so that the store and sending steps below do not depend on the reference into the
    // user table.
    const std::string nick = user.Nick;
    const std::string address = user.CompName;
    const std::int64_t now = LocalMinutes(parts.Env.Time->Now());
    std::vector<WaitingMessage> expired;
    std::vector<WaitingMessage> waiting;
    std::vector<WaitingMessage> removed;
    try {
        waiting = parts.Stores.Tell.For(nick, now, &expired);
        std::vector<int> numbers;
        // Expired messages are removed in the same call as the deliverable ones, so one write
        // settles both.
        for (const auto* list : {&waiting, &expired}) {
            for (const WaitingMessage& message : *list) {
                numbers.push_back(message.Number);
            }
        }
        // Out of the store first: what a kill cuts short after this is not delivered again.
        removed = parts.Stores.Tell.Remove(numbers);
        parts.Stores.StoreWritten(TellFileName);
    } catch (const FileError& failure) {
        parts.Stores.StoreWriteFailed(TellFileName, failure);
        // Without a successful removal nothing is sent, since the messages would still be in the
        // store and go out a second time.
        return;
    }
    // Remove returns what it really took out, which can be less than was asked for. Only these
    // numbers count below, both for sending and for the log of expired messages.
    std::set<int> taken;
    for (const WaitingMessage& message : removed) {
        taken.insert(message.Number);
    }
    for (const WaitingMessage& message : expired) {
        if (taken.count(message.Number) != 0) {
            parts.Log.Add(ChatText(ExpiredText(message)), LogKind::Event);
        }
    }
    static const std::string received = cp1251(" получил ваше сообщение, оставленное ");
    for (const WaitingMessage& message : waiting) {
        if (taken.count(message.Number) == 0) {
            continue; // an edit took it out meanwhile
        }
        SendPrivately(parts, address, nick, DeliveredText(message, now));
        // The asker is looked up by nick at this moment, so the receipt goes to the address he has
        // now, and one who has left gets none.
        const int asker = parts.Tables.Users.FindByNick(message.From);
        if (asker != -1 && parts.Tables.Users[asker].Present && message.From != parts.Identity.BotNick) {
            SendPrivately(parts, parts.Tables.Users[asker].CompName, message.From,
                          nick + received + WhenLeft(message.Stamp, now));
        }
    }
}

} // namespace velisara
