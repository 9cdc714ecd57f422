#include "bot/Commands.h"

#include "bot/Bottle.h"
#include "bot/Conversation.h"
#include "bot/Drinks.h"
#include "bot/Faq.h"
#include "bot/Help.h"
#include "bot/Info.h"
#include "bot/Jokes.h"
#include "bot/WordMixer.h"
#include "chat/BotState.h"
#include "core/Cp1251.h"
#include "services/ShareScan.h"
#include "services/WeatherReplies.h"
#include "stats/ChannelStats.h"
#include "stats/Ranks.h"
#include "stats/Rating.h"
#include "stats/TopTen.h"
#include "stats/UserStats.h"

namespace velisara {
namespace {

std::optional<std::string> Faq(const CommandRequest& request) {
    return ReplyFaq(request.State.Env().ProgramFolder);
}
std::optional<std::string> Help(const CommandRequest&) {
    return ReplyHelp();
}
std::optional<std::string> Info(const CommandRequest&) {
    return ReplyInfo();
}
std::optional<std::string> ChannelStats(const CommandRequest& request) {
    SavePendingStats(request.State); // the counts of this delivery's earlier messages too
    return ReplyChannelStats(request.State.StatsPath());
}
// The reply of a command that lists from a store read by line position; a store that does not fit its
// layout leaves the command silent, and the operator is told where.
template <typename Reply>
std::string ListedFrom(BotState& state, const char* store, Reply reply) {
    try {
        std::string text = reply();
        state.StoreReadable(store);
        return text;
    } catch (const StoreLayoutError& error) {
        state.StoreUnreadable(store, error);
        throw;
    }
}

std::optional<std::string> TopTen(const CommandRequest& request) {
    SavePendingStats(request.State); // the counts of this delivery's earlier messages too
    return ListedFrom(request.State, FloodersFileName,
                      [&] { return ReplyTopTen(request.State.FloodersPath()); });
}
std::optional<std::string> UserStats(const CommandRequest& request) {
    SavePendingStats(request.State); // the counts of this delivery's earlier messages too
    return ReplyUserStats(request.State.FloodersPath(), request.Text);
}
std::optional<std::string> Rating(const CommandRequest& request) {
    SavePendingStats(request.State); // the counts of this delivery's earlier messages too
    return ListedFrom(request.State, FloodersFileName,
                      [&] { return ReplyRating(request.State.FloodersPath()); });
}
std::optional<std::string> Mixer(const CommandRequest& request) {
    return MixWord(request.State.BotNick, request.Text, *request.State.Env().Draw);
}
std::optional<std::string> Nelox(const CommandRequest& request) {
    BotState& state = request.State;
    if (IsNeloxTopTen(request.Text)) {
        // A store that cannot be read gives no list.
        return ListedFrom(state, NeloxFileName, [&] { return ReplyNeloxTopTen(state.NeloxStore.Path()); });
    }
    try {
        CountNelox(state.NeloxStore, request.Address, request.Nick);
        state.StoreWritten(NeloxFileName, state.NeloxStore.TakeLostChanges());
    } catch (const std::exception& error) {
        // A count that cannot be stored must not cost the user his answer.
        state.StoreWriteFailed(NeloxFileName, error);
    }
    return std::string();
}
std::optional<std::string> Bottle(const CommandRequest& request) {
    return SpinBottle(request.State, request.Nick);
}
std::optional<std::string> Drink(const CommandRequest& request) {
    return ServeDrink(request.State, request.Text, request.Nick);
}
std::optional<std::string> Joke(const CommandRequest& request) {
    return TellJoke(request.State.Env().ProgramFolder, request.Nick, *request.State.Env().Draw);
}
std::optional<std::string> Converse(const CommandRequest& request) {
    return ConverseReply(request.State, request.Nick, request.Text);
}
std::optional<std::string> Weather(const CommandRequest& request) {
    return ReplyWeather(request.State.WeatherPath(), request.Text);
}
std::optional<std::string> Scan(const CommandRequest& request) {
    return StartShareScan(request.State, request.Address, request.Nick, request.Text);
}

} // namespace

std::string NormalizeText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || byte >= 0xE0) {
            c = static_cast<char>(byte - 0x20);
        } else if (byte == 0xB8) { // ё
            c = static_cast<char>(0xA8);
        }
    }
    return out;
}

const std::vector<CommandRow>& CommandTable() {
    static const std::vector<CommandRow> table = {
        {cp1251("!РЕЙТИНГ"), Rating}, {cp1251("!СКАН"), Scan},      {cp1251("!ЧАВО"), Faq},
        {cp1251("!ПОГОДА"), Weather}, {cp1251("!МИКСЕР"), Mixer},   {cp1251("!НЕЛОХ"), Nelox},
        {cp1251("!ТОП10"), TopTen},   {cp1251("!ЮЗЕР"), UserStats}, {cp1251("!СТАТ"), ChannelStats},
        {cp1251("!ПОМОЩЬ"), Help},    {cp1251("!ИНФО"), Info},      {cp1251("!БУТЫЛОЧКА"), Bottle},
        {cp1251("!БАР"), Drink},      {cp1251("!АНЕКДОТ"), Joke},   {"", Converse},
    };
    return table;
}

Answer AnswerMessage(BotState& state, std::string_view text, std::string_view address,
                     std::string_view nick) {
    const std::string normalized = NormalizeText(text);
    const CommandRequest request{state, text, address, nick};
    for (const CommandRow& row : CommandTable()) {
        if (row.Word.empty() || normalized.find(row.Word) != std::string::npos) {
            std::optional<std::string> reply = row.Handler(request);
            if (!reply) {
                return Answer{{}, false, true};
            }
            Answer answer{std::move(*reply)};
            answer.TooLong = !state.Protocol->SendText(address, PrivateChannel, answer.Reply, nick);
            return answer;
        }
    }
    return {};
}

} // namespace velisara
