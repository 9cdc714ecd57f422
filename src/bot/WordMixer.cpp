/*
 * Answers with the bot's nick, a randomly phrased line quoting the word after the first double
 * quote, and three shuffled copies of it. An empty string means that there was nothing to mix. The
 * texts are CP1251, one byte to a letter, so shuffling bytes shuffles whole letters.
 */
#include "bot/WordMixer.h"

#include "core/Cp1251.h"
#include "core/Random.h"

namespace velisara {

std::string MixWord(std::string_view botNick, std::string_view text, Random& random) {
    static const std::vector<std::string> first =
        cp1251({" положила в миксер \"", " запихала в миксер \"", " втолкала в миксер \"",
                " кинула в миксер \"", " бросила в миксер \""});
    static const std::vector<std::string> second = cp1251({
        "\" и нажала на кнопку. Получилось: ",
        "\" и нажала на \"ПУСК\". Получилось: ",
        "\" и нажала на красную кнопку синего цвета. Получилось: ",
        "\" и стала извращаться. Получилось: ",
        "\" и задала программу: нарубить и замешать. Получилось: ",
    });
    const std::size_t open = text.find('"');
    if (open == std::string_view::npos) {
        return {};
    }
    std::string s(text.substr(open + 1));
    if (const std::size_t close = s.find('"'); close != std::string::npos) {
        s.erase(close, 10);
    }
    if (s.empty() || s == " " || s == "  " || s == "   ") {
        return {};
    }
    const int length = static_cast<int>(s.size());
    // One draw picks both halves of the phrase, so the two lists must keep the same five entries
    // in step.
    const auto phrasing = static_cast<std::size_t>(random.Below(5));
    std::string reply = std::string(botNick) + first[phrasing] + s + second[phrasing];
    for (int copy = 0; copy < 3; ++copy) {
        std::string m;
        for (const char c : s) {
            // Each letter goes in at a drawn place, capped at the end of what is built so far. For
            // "кот" with draws 1, 0, 1 the copy grows as "к", "ок", "отк". A single letter skips
            // the draw, whose bound would be 0.
            const auto r = static_cast<std::size_t>(length > 1 ? random.Below(length - 1) : 0);
            m.insert(std::min(r, m.size()), 1, c);
        }
        reply += m;
        if (copy < 2) {
            reply += ", ";
        }
    }
    return reply;
}

} // namespace velisara
