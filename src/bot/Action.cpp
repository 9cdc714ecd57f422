/*
 * Picks the bot's answer to a message and sends it to the sender as private text. The message is
 * raised to capitals and searched for the words of the command table, row by row; the first row
 * that fits supplies the handler, which gets the text as it was typed. The reply is also returned
 * to the caller.
 */
#include "Action.h"

#include "FAQ.h"
#include "Help.h"
#include "Info.h"
#include "core/Application.h"
#include "core/Cp1251.h"
#include "stats/Statistika.h"
#include "stats/Top10.h"

namespace velisara {
namespace {

// Commands whose features the bot does not have yet answer with an empty text.
std::string NoReplyYet(const CommandRequest&) {
    return {};
}

std::string Faq(const CommandRequest& request) {
    return ReplyFaq(request.App.Env().ProgramFolder);
}
std::string Help(const CommandRequest&) {
    return ReplyHelp();
}
std::string Info(const CommandRequest&) {
    return ReplyInfo();
}
std::string ChannelStats(const CommandRequest& request) {
    return ReplyChannelStats(request.App.StatsPath());
}
std::string TopTen(const CommandRequest& request) {
    return ReplyTopTen(request.App.FloodersPath());
}
std::string UserStats(const CommandRequest& request) {
    return ReplyUserStats(request.App.FloodersPath(), request.Text);
}

} // namespace

// Raises CP1251 letters to capitals and leaves other bytes alone. Latin letters and а to я lie
// 0x20 above their capitals, so 0xE0 becomes 0xC0; ё lies only 0x10 above Ё and needs its own
// case.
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

// Words must be in capitals, since they are compared with normalized text. The row with the empty
// word fits everything, so it must stay last.
const std::vector<CommandRow>& CommandTable() {
    static const std::vector<CommandRow> table = {
        {cp1251("!РЕЙТИНГ"), NoReplyYet},
        {cp1251("!СКАН"), NoReplyYet},
        {cp1251("!ЧАВО"), Faq},
        {cp1251("!ПОГОДА"), NoReplyYet},
        {cp1251("!МИКСЕР"), NoReplyYet},
        {cp1251("!НЕЛОХ"), NoReplyYet},
        {cp1251("!ТОП10"), TopTen},
        {cp1251("!ЮЗЕР"), UserStats},
        {cp1251("!СТАТ"), ChannelStats},
        {cp1251("!ПОМОЩЬ"), Help},
        {cp1251("!ИНФО"), Info},
        {cp1251("!БУТЫЛОЧКА"), NoReplyYet},
        {cp1251("!БАР"), NoReplyYet},
        {cp1251("!АНЕКДОТ"), NoReplyYet},
        {"", NoReplyYet},
    };
    return table;
}

std::string AnswerMessage(Application& app, std::string_view text, std::string_view address,
                          std::string_view nick) {
    const std::string normalized = NormalizeText(text);
    const CommandRequest request{app, text, address, nick};
    for (const CommandRow& row : CommandTable()) {
        // The word may stand anywhere in the message, and row order decides between two: a text
        // with both "!СТАТ" and "!ЧАВО" gets the answer to "!ЧАВО".
        if (row.Word.empty() || normalized.find(row.Word) != std::string::npos) {
            std::string reply = row.Handler(request);
            app.Protocol->SendText(address, PrivateChannel, reply, nick);
            return reply;
        }
    }
    return {};
}

} // namespace velisara
