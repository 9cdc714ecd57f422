#include "bot/Commands.h"

#include "bot/Bottle.h"
#include "bot/Conversation.h"
#include "bot/Drinks.h"
#include "bot/Extras.h"
#include "bot/Faq.h"
#include "bot/Help.h"
#include "bot/Info.h"
#include "bot/Jokes.h"
#include "bot/Tell.h"
#include "bot/WordMixer.h"
#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/Surroundings.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/IniFile.h"
#include "core/InputLines.h"
#include "core/TextHelpers.h"
#include "services/ShareScan.h"
#include "services/WeatherReplies.h"
#include "stats/BotStores.h"
#include "stats/ChannelStats.h"
#include "stats/Ranks.h"
#include "stats/Rating.h"
#include "stats/SeenStore.h"
#include "stats/TopTen.h"
#include "stats/UserStats.h"
#include "wire/ChatProtocol.h"

#include <stdexcept>

namespace velisara {
namespace {

std::optional<std::string> Faq(const CommandRequest& request) {
    return ReplyFaq(request.Parts.Env.ProgramFolder);
}
std::optional<std::string> Help(const CommandRequest& request) {
    // With the operator's own words, one line more after the usual text, which stays as it is.
    std::string help = ReplyHelp();
    if (request.Parts.Extras.Tell) {
        help +=
            cp1251("\r\n!передай \"НИК\" ТЕКСТ - Велисара передаст сообщение, когда пользователь появится в "
                   "чате");
    }
    if (request.Parts.Extras.Seen) {
        help += cp1251("\r\n!был \"НИК\" - когда Велисара последний раз видела в чате этого пользователя");
    }
    const std::vector<OwnReply>& own = request.Parts.Extras.OwnWords(request.Parts.Log);
    std::string words;
    for (const OwnReply& row : own) {
        words += (words.empty() ? "" : ", ") + row.Word;
    }
    if (!words.empty()) {
        help += cp1251("\r\nСвои команды Велисары: ") + words;
    }
    return help;
}
std::optional<std::string> Info(const CommandRequest&) {
    return ReplyInfo();
}
std::optional<std::string> ChannelStats(const CommandRequest& request) {
    try {
        return ReplyChannelStats(IniDocument::Load(request.Parts.Stores.StatsPath()));
    } catch (const FileError& failure) {
        // A store that cannot be read now (out of descriptors, something that is no file at its name) is
        // answered as a missing one, with «###» for every figure, and the operator is told why.
        request.Parts.Log.Add(
            ChatText::FromUtf8(std::string("«!стат» ответила без статистики: ") + failure.what()),
            LogKind::Trouble);
        return ReplyChannelStats(IniDocument());
    }
}
// The reply of a command that lists from a store read by line position; a store that does not fit its
// layout leaves the command silent, and the operator is told where.
template <typename Reply>
std::string ListedFrom(BotStores& stores, const char* store, Reply reply) {
    try {
        std::string text = reply();
        stores.StoreReadable(store);
        return text;
    } catch (const StoreLayoutError& error) {
        stores.StoreUnreadable(store, error);
        throw;
    }
}

std::optional<std::string> TopTen(const CommandRequest& request) {
    return ListedFrom(request.Parts.Stores, FloodersFileName,
                      [&] { return ReplyTopTen(request.Parts.Stores.FloodersPath()); });
}
std::optional<std::string> UserStats(const CommandRequest& request) {
    return ReplyUserStats(request.Parts.Stores.FloodersPath(), request.Text);
}
std::optional<std::string> Rating(const CommandRequest& request) {
    try {
        return ListedFrom(request.Parts.Stores, FloodersFileName,
                          [&] { return ReplyRating(request.Parts.Stores.FloodersPath()); });
    } catch (const std::domain_error& failure) {
        // The asker hears nothing, as the chat has it; the operator is told why.
        request.Parts.Log.Add(
            ChatText::FromUtf8(std::string("«!рейтинг» остался без ответа: ") + failure.what()),
            LogKind::Trouble);
        throw;
    }
}
std::optional<std::string> Mixer(const CommandRequest& request) {
    return MixWord(request.Parts.Identity.BotNick, request.Text, *request.Parts.Env.Draw);
}
std::optional<std::string> Nelox(const CommandRequest& request) {
    BotStores& stores = request.Parts.Stores;
    if (IsNeloxTopTen(request.Text)) {
        // A store that cannot be read gives no list.
        return ListedFrom(stores, NeloxFileName, [&] { return ReplyNeloxTopTen(stores.NeloxStore.Path()); });
    }
    try {
        CountNelox(stores.NeloxStore, request.Address, request.Nick);
        stores.StoreWritten(NeloxFileName, stores.NeloxStore.TakeLostChanges());
    } catch (const std::exception& error) {
        // A count that cannot be stored must not cost the user his answer.
        stores.StoreWriteFailed(NeloxFileName, error);
    }
    return std::string();
}
std::optional<std::string> Bottle(const CommandRequest& request) {
    CommandParts& parts = request.Parts;
    return SpinBottle(parts.Tables, parts.Out, *parts.Env.Draw, *parts.Env.Time, request.Nick);
}
std::optional<std::string> Drink(const CommandRequest& request) {
    CommandParts& parts = request.Parts;
    return ServeDrink(parts.Tables, parts.Out, *parts.Env.Draw, parts.Identity.BotNick, request.Text,
                      request.Nick);
}
std::optional<std::string> Joke(const CommandRequest& request) {
    return TellJoke(request.Parts.Env.ProgramFolder, request.Nick, *request.Parts.Env.Draw);
}
std::optional<std::string> Converse(const CommandRequest& request) {
    const CommandParts& parts = request.Parts;
    return ConverseReply(parts.Words, parts.Env, parts.Identity, parts.Stores, request.Nick, request.Text);
}
std::optional<std::string> Weather(const CommandRequest& request) {
    const std::filesystem::path store = request.Parts.Env.ProgramFolder / WeatherFileName;
    try {
        return ReplyWeather(store, request.Text);
    } catch (const FileError& failure) {
        // Something at the store's name that is no file to read: answered as without the store, and the
        // operator is told what is there.
        request.Parts.Log.Add(
            ChatText::FromUtf8(std::string("«!погода» ответила без прогноза: ") + failure.what()),
            LogKind::Trouble);
        return ReplyWeather(IniDocument(), request.Text);
    }
}
// "!был Ник": the nick after the word (in double quotes when it has blanks), in the chat now or when he was
// last seen and what he did.
std::optional<std::string> Seen(const CommandRequest& request) {
    CommandParts& parts = request.Parts;
    // As /msg takes a nick; a quote not closed takes the rest.
    const std::optional<NickAndRest> named = NickAfterWord(request.Text, request.AfterWord);
    const std::string_view tail = request.Text.substr(request.AfterWord);
    const std::string nick =
        named ? named->Nick : std::string(TrimmedBlanks(tail.substr(tail.find('"') + 1)));
    if (nick.empty()) {
        return cp1251("Кого искать? Напишите «!был Ник» (ник с пробелами — в кавычках)");
    }
    const int record = parts.Tables.Users.FindByNick(nick);
    const bool present = record != -1 && parts.Tables.Users[record].Present;
    return SeenReply(nick, present, parts.Stores.Seen.Find(nick));
}
std::optional<std::string> Tell(const CommandRequest& request) {
    return LeaveMessage(request.Parts, NickAfterWord(request.Text, request.AfterWord), request.Address,
                        request.Nick);
}
// A scan's reply, once it is done, goes to the asker as a command's reply does.
void SendScanReply(ChatProtocol& out, BotLog& log, const BotIdentity& bot, const ScanResult& result) {
    if (result.Cut) {
        static const std::string cut = cp1251("«!скан» прерван: хост ");
        static const std::string late = cp1251(" не ответил полностью за отведённое время");
        log.Add(ChatText(cut + ControlsAsQuestionMarks(result.Host) + late), LogKind::Trouble);
    }
    const std::string reply =
        ShareScanReply(result.Host, result.Shares, out.TextRoom(result.Address, PrivateChannel, result.Nick));
    const bool sent = out.SendText(result.Address, PrivateChannel, reply, result.Nick);
    log.Reply(bot, bot.BotNick, result.Nick, reply, !sent);
}
std::optional<std::string> Scan(const CommandRequest& request) {
    CommandParts& parts = request.Parts;
    // The scanner gives its results only while it runs, and it stops before the parts go.
    return parts.Scanner.Start(parts.Identity.SmbPort, request.Address, request.Nick, request.Text,
                               [&out = parts.Out, &log = parts.Log, &bot = parts.Identity](
                                   const ScanResult& result) { SendScanReply(out, log, bot, result); });
}

} // namespace

// In CP1251 the small Russian letters 0xE0 to 0xFF lie 0x20 above their capitals, just as Latin
// ones do, so 0xFF becomes 0xDF; ё stands apart and moves from 0xB8 to 0xA8. The cast to unsigned
// char matters because a signed char would make these bytes negative and fail the comparison.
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
        {cp1251("!РЕЙТИНГ"), Rating, true},
        {cp1251("!СКАН"), Scan},
        {cp1251("!ЧАВО"), Faq},
        {cp1251("!ПОГОДА"), Weather},
        {cp1251("!МИКСЕР"), Mixer},
        {cp1251("!НЕЛОХ"), Nelox},
        {cp1251("!ТОП10"), TopTen, true},
        {cp1251("!ЮЗЕР"), UserStats, true},
        {cp1251("!СТАТ"), ChannelStats, true},
        {cp1251("!ПОМОЩЬ"), Help},
        {cp1251("!ИНФО"), Info},
        {cp1251("!БУТЫЛОЧКА"), Bottle},
        {cp1251("!БАР"), Drink},
        {cp1251("!АНЕКДОТ"), Joke},
        {"", Converse},
    };
    return table;
}

const std::vector<CommandRow>& ExtraCommands() {
    static const std::vector<CommandRow> rows = {
        {cp1251("!ПЕРЕДАЙ"), Tell},
        {cp1251("!БЫЛ"), Seen},
    };
    return rows;
}

CommandChoice ChooseCommand(std::string_view normalized, const std::vector<OwnReply>& own,
                            const std::vector<const CommandRow*>& extrasOn) {
    for (const CommandRow& row : CommandTable()) {
        if (!row.Word.empty() && normalized.find(row.Word) != std::string_view::npos) {
            return {&row, nullptr};
        }
    }
    for (const CommandRow* row : extrasOn) {
        if (normalized.find(row->Word) != std::string_view::npos) {
            return {row, nullptr};
        }
    }
    const CommandRow* conversation = &CommandTable().back();
    for (const OwnReply& row : own) {
        if (normalized.find(row.Word) != std::string_view::npos) {
            return {conversation, &row};
        }
    }
    return {conversation, nullptr};
}

Answer AnswerMessage(CommandParts& parts, std::string_view text, std::string_view address,
                     std::string_view nick) {
    const std::string normalized = NormalizeText(text);
    std::vector<const CommandRow*> extras;
    if (parts.Extras.Tell) {
        extras.push_back(&ExtraCommands()[0]);
    }
    if (parts.Extras.Seen) {
        extras.push_back(&ExtraCommands()[1]);
    }
    const CommandChoice choice = ChooseCommand(normalized, parts.Extras.OwnWords(parts.Log), extras);
    std::optional<std::string> reply;
    if (choice.Own != nullptr) {
        reply = OwnReplyText(*choice.Own, nick);
    } else {
        if (choice.Row->ReadsStatistics) {
            SavePendingStats(parts.Stores);
        }
        const std::size_t word = choice.Row->Word.empty() ? 0 : normalized.find(choice.Row->Word);
        reply = choice.Row->Handler({parts, text, address, nick, word + choice.Row->Word.size()});
    }
    if (!reply) {
        return Answer{{}, false, true};
    }
    Answer answer{std::move(*reply)};
    answer.TooLong = !parts.Out.SendText(address, PrivateChannel, answer.Reply, nick);
    return answer;
}

} // namespace velisara
