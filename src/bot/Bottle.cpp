/*
 * Plays one spin of the bottle: draws a user, words the result, holds the player back through the
 * flood table and tells the chosen user privately. The reply is returned to the caller as well.
 * The drawn target and phrasing steer everything after them, and phrasing 5 is the outcome that
 * names nobody.
 */
#include "bot/Bottle.h"

#include "bot/Drinks.h"
#include "chat/ChatTables.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/Random.h"
#include "wire/ChatProtocol.h"

namespace velisara {
namespace {

// 8.516 s as a fraction of a day: with the flood guard's 11.108 s the player waits 19.624 s.
constexpr double Pause = 0.000098564814815;

} // namespace

std::string SpinBottle(ChatTables& tables, ChatProtocol& protocol, Random& random, const Clock& clock,
                       std::string_view nick) {
    // Converted once, on the first call, so that the pieces join with nicks in the same encoding.
    // The switch picks them by position, so inserting or reordering entries changes the replies;
    // p[5] serves three of them.
    static const std::vector<std::string> p = cp1251({
        "Бутылочка крутится, крутится, крутится и показывает на ",
        " Отлично, теперь ",
        " целует ",
        " . Им приятно...",
        "Пустая пивная склянка показывает на ",
        ". ",
        " приобнимает ",
        " и страстно целует прямо в губы...",
        "Наша игра зла, придётся целовать.... ",
        ". Но ",
        " похоже на седьмом небе от счастья!.. Они нежно целуются по-французски.",
        "Крутится, вертится пустая чебурашка!.. На кого покажет? А показала она на ",
        ", небрежно поправив волосы, подходит к ",
        " и грубо целует в засос...",
        "Крутилась бутылка, крутилась, да показала на ",
        " :zasos: ",
        "Крутилась бутылочка, крутилась, да показала в пустоту. Не повезло тебе, ",
        " в этот раз. Но лично от меня тебе - :romashka:",
    });
    const int candidates = CandidateCount(tables.Users);
    // Every candidate may be drawn, the last one too.
    const int target = candidates > 0 ? 1 + random.Below(candidates) : -1;
    const std::string t = target > 0 ? tables.Users[target].Nick : std::string();
    // In the replies t is the user pointed at and s the player: case 4 with t "B" and s "A" ends
    // in "B. A :zasos: B".
    const std::string s(nick);
    // With nobody to point at, the bottle points into the void.
    const int phrasing = target > 0 ? random.Below(6) : 5;
    std::string reply;
    switch (phrasing) {
    case 0:
        reply = p[0] + t + p[1] + s + p[2] + t + p[3];
        break;
    case 1:
        reply = p[4] + t + p[5] + s + p[6] + t + p[7];
        break;
    case 2:
        reply = p[8] + t + p[9] + s + p[10];
        break;
    case 3:
        reply = p[11] + t + p[5] + s + p[12] + t + p[13];
        break;
    case 4:
        reply = p[14] + t + p[5] + s + p[15] + t;
        break;
    default:
        reply = p[16] + s + p[17];
        break;
    }
    if (FloodRecord* record = tables.Floods.Find(nick)) {
        // Three messages are always answered, so 4 puts the player past that allowance at once.
        // The time set ahead of now lengthens the wait. A player without a flood record is not
        // held back.
        record->Count = 4;
        record->LastTime = clock.Now().TimeOfDay() + Pause;
        record->Paused = true;
    }
    // This also protects the index: a target of -1 forces phrasing 5, so any other phrasing has a
    // real record.
    if (phrasing != 5) {
        const User& user = tables.Users[target];
        if (!tables.Outers.Contains(user.CompName)) {
            protocol.SendText(user.CompName, PrivateChannel, reply, user.Nick);
        }
    }
    return reply;
}

} // namespace velisara
