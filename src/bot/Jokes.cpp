#include "bot/Jokes.h"

#include "bot/Conversation.h"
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
        const std::vector<std::string> lines = ReadWordFile(programFolder / "Anekdotes" / name);
        // The start lies within the collection (and never past line 4499), so a collection of any size
        // tells its jokes; the end of the file ends a joke like an empty line.
        const int last = static_cast<int>(lines.size()) - 1;
        std::size_t i = static_cast<std::size_t>(random.Below(std::max(1, std::min(4499, last) + 1)));
        const auto lineAt = [&](std::size_t at) -> const std::string& {
            if (at >= lines.size()) {
                throw std::out_of_range("анекдот обрывается в конце файла");
            }
            return lines[at];
        };
        do {
            ++i;
        } while (!lineAt(i).empty());
        std::string joke;
        do {
            joke += " " + lineAt(i);
            ++i;
        } while (i < lines.size() && !lines[i].empty());
        if (joke.size() == 1) {
            // The empty line was the file's last: there is no joke after it to tell.
            return std::string(nick) + failure;
        }
        return joke;
    } catch (const std::exception&) {
        return std::string(nick) + failure;
    }
}

} // namespace velisara
