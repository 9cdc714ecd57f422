#include "bot/Jokes.h"

#include "bot/Conversation.h"
#include "chat/HomeFiles.h"
#include "core/Cp1251.h"
#include "core/Random.h"

#include <algorithm>
#include <cstdio>

namespace velisara {

std::string TellJoke(const std::filesystem::path& programFolder, std::string_view nick, Random& random) {
    static const std::string failure = cp1251(", что-то не могу вспомнить. Спроси позже.");
    try {
        char name[32];
        std::snprintf(name, sizeof name, "Collection%02d.txt", 1 + random.Below(21));
        const std::vector<std::string> lines = ReadWordFile(programFolder / JokesFolderName / name);
        // The start lies within the collection (and never past line 4499), so a collection of any size
        // tells its jokes; the end of the file ends a joke like an empty line.
        const std::size_t count = lines.size();
        const int last = static_cast<int>(count) - 1;
        const auto start = static_cast<std::size_t>(random.Below(std::max(1, std::min(4499, last) + 1)));
        // The joke told is the one after the first empty line past the start that a joke follows; a search
        // that passes the file's end goes on from its beginning, so a start in the last joke still tells
        // one. The file's first line opens no joke.
        std::size_t i = count;
        for (std::size_t step = 1; count > 0 && step <= count && i == count; ++step) {
            const std::size_t at = (start + step) % count;
            if (at != 0 && lines[at].empty() && at + 1 < count && !lines[at + 1].empty()) {
                i = at;
            }
        }
        if (i == count) {
            return std::string(nick) + failure; // no joke in the collection can be told
        }
        std::string joke;
        do {
            joke += " " + lines[i];
            ++i;
        } while (i < count && !lines[i].empty());
        return joke;
    } catch (const std::exception&) {
        return std::string(nick) + failure;
    }
}

} // namespace velisara
