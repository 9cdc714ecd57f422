#include "bot/Drinks.h"

#include "chat/ChatTables.h"
#include "core/Cp1251.h"
#include "core/Random.h"
#include "wire/ChatProtocol.h"

namespace velisara {

int CandidateCount(const UserTable& users) {
    int n = 0;
    while (n < MaxUsers && !users[n + 1].Nick.empty()) {
        ++n;
    }
    return n;
}

std::string ServeDrink(ChatTables& tables, ChatProtocol& protocol, Random& random, std::string_view botNick,
                       std::string_view text, std::string_view nick) {
    static const std::vector<std::string> fetch =
        cp1251({"достала из холодильника", "вытащила из холодильника", "достала из бара", "вытащила из бара",
                "взяла с полки", "взяла со стола", "принесла из магазина", "вытащила из тумбочки", "купила"});
    static const std::vector<std::string> handOver =
        cp1251({"и дрожащими руками, отдала", "и дрожащими руками, протянула", "и дрожащими руками, передала",
                "и передала", "и всхлипнув, передала", "и протянула", "и передала", "и отдала"});
    static const std::vector<std::string> refusals =
        cp1251({"Я польщена, но я все же сама справлюсь.", "да мне и самой не трудно",
                "я еще в состоянии последить за собой", "не надо мне делать одолжений", "мне хватит!",
                "слушай чувак. ты никогда не забывай... вот кто-то не знает кто-то не врубается кому-то "
                "пофиг... вот тока "
                "не надо грозить южному централу попивая сок у себя в квартале."});
    static const std::string enough = cp1251(" хватит тебе уже пить-то!!");
    static const std::string bottle = cp1251(" бутылку ");
    static const std::string asked = cp1251(" по просьбе ");
    static const std::string everybodyLower = cp1251("сем");
    static const std::string everybodyUpper = cp1251("СЕМ");

    const std::string& fetchPhrase = fetch[static_cast<std::size_t>(random.Below(9))];
    const std::string& handOverPhrase = handOver[static_cast<std::size_t>(random.Below(8))];
    const std::string& refusal = refusals[static_cast<std::size_t>(random.Below(6))];

    std::string s(text);
    s.erase(0, s.find('"') == std::string::npos ? 0 : s.find('"') + 1);
    const std::string drink = s.substr(0, s.find('"') == std::string::npos ? 0 : s.find('"'));
    const std::size_t pair = s.find(" \"");
    s.erase(0, pair == std::string::npos ? 1 : pair + 2);
    const std::string recipient = s.substr(0, s.find('"') == std::string::npos ? 0 : s.find('"'));

    if (recipient.empty() || drink.empty()) {
        return {};
    }
    if (recipient == nick) {
        return std::string(nick) + enough;
    }
    if (recipient == botNick) {
        return refusal;
    }
    const std::string reply = std::string(botNick) + " " + fetchPhrase + bottle + handOverPhrase + " " +
                              recipient + " " + drink + asked + std::string(nick);
    if (recipient.find(everybodyLower) != std::string::npos ||
        recipient.find(everybodyUpper) != std::string::npos) {
        // A drink for everybody: the whole chat hears of it, and so does the one who asked.
        protocol.SendText(AllClients, PrivateChannel, reply, AllClients);
        return reply;
    }
    int found = -1;
    for (int n = 1; n <= CandidateCount(tables.Users); ++n) {
        if (tables.Users[n].Nick == recipient) {
            found = n;
            break;
        }
    }
    if (found == -1) {
        return {};
    }
    const User& user = tables.Users[found];
    if (!tables.Outers.Contains(user.CompName)) {
        protocol.SendText(user.CompName, PrivateChannel, reply, user.Nick);
    }
    return reply;
}

} // namespace velisara
