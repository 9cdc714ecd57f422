/*
 * Builds the rating reply from the per-user store in one pass over its lines, read by position.
 * For six counters it keeps the record with the highest value together with that record's posts.
 * The last four are then turned into percentages of those posts, cut to four characters, and the
 * cut text also picks one of three remarks. A counter that is not a whole number, or a leader
 * without any posts, ends the reply with an exception instead of a partial text.
 */
#include "stats/Rating.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "stats/StoreLayouts.h"
#include "stats/TopTen.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace velisara {
namespace {

// A leader of one category.
struct CategoryLeader {
    // Holds the whole section line, brackets included, until ReplyRating strips them for the
    // reply.
    std::string Name;
    std::int32_t Value = 0;
};

// The leaders of the six categories and, for the last four, the posts of the leader's record.
struct RatingLeaders {
    std::array<CategoryLeader, 6> Leaders{};
    std::array<std::int32_t, 6> LeaderPosts{};
};

// The length of "Posts=", "Symbols=", ...: a counter line is read from there on, whatever its key says.
constexpr std::size_t KeyLength(std::size_t k) {
    // The added 1 is for the "=": "Posts=" gives 6, so the number starts at index 6.
    return FloodersCounterKeys[k].size() + 1;
}

// Works on the text that is shown, so remark and figure agree: 20.04 is shown as "20.0" and falls
// in tier 0, 20.1 in tier 1. Both limits, 20 and 50, belong to the lower tier.
int Tier(const std::string& percent) {
    const double value = std::strtod(percent.c_str(), nullptr);
    return value <= 20 ? 0 : value <= 50 ? 1 : 2;
}

} // namespace

// The cut drops digits without rounding: 66.6666 gives "66.6" and 5.2631 gives "5.26", while 25
// stays "25".
std::string RatingPercent(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return std::string(text).substr(0, 4);
}

std::string ReplyRating(const std::filesystem::path& flooders) {
    const std::vector<std::string> lines = ReadTextLines(flooders);
    std::size_t next = FloodersPreambleLines + 1; // the first record's "[name]" line
    // Past the end this gives empty lines, so a record that breaks off reaches the counter check
    // below and no index runs out of range.
    const auto read = [&] { return next < lines.size() ? lines[next++] : std::string(); };
    RatingLeaders rate;
    // The body runs at least once, so a store without any record ends in the exception for missing
    // counters.
    do {
        const std::string section = read();
        read(); // From
        std::array<std::int32_t, 6> values{};
        for (std::size_t k = 0; k < 6; ++k) {
            const std::size_t number = next < lines.size() ? next + 1 : 0; // counted from 1; 0: past the end
            const std::string line = read();
            const auto value = ParseIniInteger(line.size() > KeyLength(k) ? line.substr(KeyLength(k)) : "");
            if (!value) {
                throw StoreLayoutError(number == 0
                                           ? std::string("последняя запись обрывается, не хватает счётчиков")
                                           : "строка " + std::to_string(number) + ": «" + Cp1251ToUtf8(line) +
                                                 "» — не целое число");
            }
            values[k] = *value;
        }
        for (std::size_t k = 0; k < 6; ++k) {
            // Strictly greater, from a start of 0: of equal counts the earlier record leads, and a
            // count of 0 or less leads nothing.
            if (values[k] > rate.Leaders[k].Value) {
                rate.Leaders[k] = {section, values[k]};
                rate.LeaderPosts[k] = values[0];
            }
        }
        read(); // the empty line before the next record
    } while (next < lines.size());

    std::array<std::string, 6> names;
    std::array<std::string, 6> percents;
    for (std::size_t k = 0; k < 6; ++k) {
        std::string name = rate.Leaders[k].Name;
        // With no leader the name is empty, and the min keeps the erase within it.
        name.erase(0, std::min<std::size_t>(1, name.size()));
        if (const std::size_t bracket = name.find(']'); bracket != std::string::npos) {
            name.erase(bracket, 1);
        }
        names[k] = name;
        if (k >= 2) {
            // Without this check the division below would be by zero.
            if (rate.Leaders[k].Value != 0 && rate.LeaderPosts[k] == 0) {
                throw std::domain_error("у лидера в статистике пользователей нет ни одного сообщения");
            }
            // A leader with 3 questions in 12 posts gets 25, which is tier 1.
            percents[k] =
                rate.Leaders[k].Value == 0
                    ? "0"
                    : RatingPercent(static_cast<double>(rate.Leaders[k].Value) / rate.LeaderPosts[k] * 100);
        }
    }
    const auto count = [&](std::size_t k) { return std::to_string(rate.Leaders[k].Value); };
    // The texts are addressed by index: the three question openings start at 4 and the three
    // exclamation openings at 9, with Tier added. Inserting a text shifts the indexes of all that
    // follow.
    static const std::vector<std::string> t = cp1251({
        "Итак, самый разговорчивый пользователь нашего чата - ",
        ". Сообщений в общий чат: ",
        "Самые длинные послания пишет пользователь ",
        ", Так как в них больше всего символов - ",
        "Похоже, что самым любопытным пользователем является ",
        "Больше всех вопросы задаёт пользователь ",
        "Похоже, что самым глупым пользователем является ",
        ", так как в его сообщениях ",
        "% были со знаком вопроса...",
        "Самым эмоциональным пользователем является ",
        "Самым крикливым пользователем является ",
        "Больше всех орал в чате пользователь ",
        ". ",
        "% его сообщений, по моим скромным подсчётам, содержат восклицательный знак!!",
        "Звание самого улыбчивого пользователя присвою ",
        "Звание самого весёлого пользователя присвою ",
        ". В его сообщениях я нашла ",
        " различных улыбок, что составляет ",
        "% от всех сообщений :)",
        "Самый лучший план :canab_fly: в нашем чате у пользователя ",
        ". Он глупо хихикал в ",
        "% всех своих сообщений :)",
        "И, наконец, самый грустный пользователь нашего чата - ",
        ". В его сообщениях оказалось ",
        " грустных смайликов, что составляет ",
        "% от всех сообщений, отправленных этим пользователем :(",
        "И, наконец, самый угрюмый пользователь нашего чата - ",
        "% от всех его сообщений :(",
        "И, наконец, в постоянной депрессии находится пользователь ",
        ". В его сообщениях ",
        " грустных смайликов, что составляет аж ",
        "% от всех отправленных им сообщений :(",
    });
    const std::string& n2 = names[2];
    const std::string& p2 = percents[2];
    const std::string questions = t[4 + static_cast<std::size_t>(Tier(p2))] + n2 + t[7] + p2 + t[8];
    const std::string exclamations =
        t[9 + static_cast<std::size_t>(Tier(percents[3]))] + names[3] + t[12] + percents[3] + t[13];
    std::string happy;
    switch (Tier(percents[4])) {
    case 0:
        happy = t[14] + names[4] + t[16] + count(4) + t[17] + percents[4] + t[18];
        break;
    case 1:
        happy = t[15] + names[4] + t[16] + count(4) + t[17] + percents[4] + t[18];
        break;
    // The top tier's wording has no place for the count, so only the percentage is given.
    default:
        happy = t[19] + names[4] + t[20] + percents[4] + t[21];
        break;
    }
    std::string sad;
    switch (Tier(percents[5])) {
    case 0:
        sad = t[22] + names[5] + t[23] + count(5) + t[24] + percents[5] + t[25];
        break;
    case 1:
        sad = t[26] + names[5] + t[23] + count(5) + t[24] + percents[5] + t[27];
        break;
    default:
        sad = t[28] + names[5] + t[29] + count(5) + t[30] + percents[5] + t[31];
        break;
    }
    return t[0] + names[0] + t[1] + count(0) + "\r\n" + t[2] + names[1] + t[3] + count(1) + "\r\n" +
           questions + "\r\n" + exclamations + "\r\n" + happy + "\r\n" + sad + "\r\n";
}

} // namespace velisara
