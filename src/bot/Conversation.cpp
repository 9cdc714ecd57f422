#include "bot/Conversation.h"

#include "bot/Commands.h"
#include "chat/BotIdentity.h"
#include "chat/HomeFiles.h"
#include "chat/Surroundings.h"
#include "core/Cp1251.h"
#include "core/Random.h"
#include "core/TextFile.h"
#include "core/UniqueFd.h"
#include "stats/BotStores.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara {
namespace {

constexpr std::size_t MaxPieces = 20;
// Applies to each side of a reaction line separately, in bytes, which in CP1251 are letters.
constexpr std::size_t MaxPartLength = 255;

// Gives at least one piece, an empty one for empty text, so callers may draw from the result
// without checking its size. Text past 255 bytes is cut before splitting, which can shorten the
// last piece.
std::vector<std::string> Split(std::string_view part) {
    std::vector<std::string> pieces(1);
    for (const char c : part.substr(0, MaxPartLength)) {
        if (c == '|') {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    // A line has room for 20 of each; the pieces past the twentieth are dropped.
    if (pieces.size() > MaxPieces) {
        pieces.resize(MaxPieces);
    }
    return pieces;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The leading space lets a stem that starts with a space match the first word too: " ЕМ" is found
// in "ем суп" but not in "поем".
std::string Spaced(std::string_view text) {
    return " " + NormalizeText(text);
}

bool HasLineFor(const std::vector<std::string>& mainList, std::string_view key) {
    return std::any_of(mainList.begin(), mainList.end(),
                       [&](const std::string& line) { return Contains(line, key); });
}

} // namespace

std::vector<std::string> ReadWordFile(const std::filesystem::path& path) {
    const std::string text = ReadWholeFile(path);
    return SplitLines(std::string_view(text).substr(0, text.find('\0')), false);
}

void LoadDictionaries(WordLists& words, const std::filesystem::path& folder) {
    // Both are read before either is replaced, so a file that cannot be read leaves the words in use.
    std::vector<std::string> reactions = ReadWordFile(folder / "reacword.wrd");
    std::vector<std::string> main = ReadWordFile(folder / "main.wrd");
    words.ReactionList = std::move(reactions);
    words.MainList = std::move(main);
}

void FreeDictionaries(WordLists& words) {
    words.ReactionList = {};
    words.MainList = {};
}

// The first "||" divides the line: "ПРИВЕТ|БОТ||Да|Нет" has two patterns, which must both occur,
// and two replies, of which one is drawn. A line without a divider gets one empty pattern, which
// MatchReaction never accepts.
ReactionLine ReadReactionLine(std::string_view line) {
    const std::size_t divider = line.find("||");
    if (divider == std::string_view::npos) {
        return {Split({}), Split({})};
    }
    return {Split(line.substr(0, divider)), Split(line.substr(divider + 2))};
}

// Built once, with the stems converted to CP1251 to be comparable with message bytes. Earlier rows
// win, so the order is part of the meaning: "любишь кино?" fits the row of "КИНО" before those of
// "ЛЮБИ" and "?". The last row has no stems and serves as the fallback.
const std::vector<CategoryRow>& CategoryTable() {
    static const std::vector<CategoryRow> table = [] {
        const struct {
            std::vector<const char*> stems;
            bool all;
            const char* key;
            const char* second;
        } rows[] = {
            {{"ИСКУССТВ", "КУЛЬТУР", "КАРТИН", "ШЕДЕВР"}, false, "01_g", "01_b"},
            {{"КНИГ", "ЛИТЕРАТУР", "ПОВЕСТ"}, false, "02_g", "02_b"},
            {{"ФИЛЬМ", "КИНО", "КОМЕДИЯ", "ТРИЛЛЕР", "СМОТР", "МЕЛОДР", "ДРАМА"}, false, "03_g", "03_b"},
            {{"МУЗЫК", "ПЕСН", "МЕЛОДИ", "КОМПОЗИЦ"}, false, "04_g", "04_b"},
            {{"ОБЩА", "ПОГОВОР", "БОЛТА", "ОБЩЕ"}, false, "05_g", "05_b"},
            {{"РАБОТ", "ВКАЛЫ", "СТАРА", "ТРУЖ"}, false, "06_g", "06_b"},
            {{"ПРОБЛ"}, false, "07_g", "07_b"},
            {{"ДРУЖ", "ДРУГ", "ПОДРУЖ", "ПРИЯТ"}, false, "08_g", "08_b"},
            {{"СЕМЬ", "РОДИТЕЛ", "ОТЕЦ", "МАТЬ", "ПРЕДК"}, false, "09_g", "09_b"},
            {{"ЛЮБОВ", "ЛЮБВ", "ЛЮБЛ", "ЛЮБИ"}, false, "10_g", "10_b"},
            {{"СЕКС", "ТРАХ", "ЕБАТ", "ЕБУ", "ЕБИ"}, false, "11_g", "11_b"},
            {{"МУЖ"}, false, "12_g", "12_b"},
            {{"ЖЕНЩИН", "ПОЛ"}, false, "13_g", "13_b"},
            {{"МУЖ ", "ЖЕНА"}, false, "14_g", "14_b"},
            {{"ЧЕЛОВЕК", "ЛЮД", "ЧЕЛОВ"}, false, "15_g", "15_b"},
            {{"ЖИЗН", "ЖИТИЕ", "ЖИТЬ", "ЖИВ"}, false, "16_g", "16_b"},
            {{"УМ", "ИНТЕЛЛЕКТ", "МОЗГ"}, false, "17_g", "17_b"},
            {{"ИНЕТ", "ИНТЕР", "СЕТ"}, false, "18_g", "18_b"},
            {{"ПРОГ", "КОД", "ХАКЕР", "СОФТ"}, false, "19_g", "19_b"},
            {{"ИГР", "ГАМ", "КС", "РУБИТЬ"}, false, "20_g", "20_b"},
            {{"КОМП", "PC", "ПК", "ГЕЙТС", "ВИНД"}, false, "21_g", "21_b"},
            {{"ЕД", "КУШ", " ЕМ", "ЕСТЬ", "ХАВА", "ЖЕВАТЬ"}, false, "22_g", "22_b"},
            {{"АЛКО", "БУХА", "НАЖР", "ВОДКА", "ПИВО", "ВИНО"}, false, "23_g", "23_b"},
            {{"ТВОРЧЕСТВ", "САМОРЕА"}, false, "24_g", "24_b"},
            {{"ДЕНЬГ", "ДЕНЕ", "ЗАРАБАТ", "БАБ"}, false, "25_g", "25_b"},
            {{"МОЗГ"}, false, "26_g", "26_b"},
            {{"РАССКАЖИ АНЕК", "РАССКАЖИ АНЕГ", "АНЕК", "АНЕГ"}, false, "27_g", "27_b"},
            {{"МОЛЧИШЬ", "ПОГОВО"}, false, "wrd_g", "wrd_b"},
            {{" СКАЖ", " УМНОЕ"}, true, "kwd_g", "kwd_b"},
            {{" СКАЖ", " О ", "ЧТО "}, false, "ut _g", "ut _b"},
            {{"?"}, false, "wer_g", "wer_b"},
            {{" ХОЧЕШЬ"}, false, "werg", "werb"},
            {{}, false, "ty _g", "ty _b"},
        };
        std::vector<CategoryRow> built;
        for (const auto& row : rows) {
            CategoryRow entry{{}, row.all, row.key, row.second};
            for (const char* stem : row.stems) {
                entry.Stems.push_back(cp1251(stem));
            }
            built.push_back(std::move(entry));
        }
        return built;
    }();
    return table;
}

// Patterns are compared as they stand in the file with an upper-cased message, so they must be in
// upper case to match. An empty pattern would be found in every text; refusing it keeps a
// malformed line from answering everything. If the drawn reply is itself empty, ConverseReply
// carries on as if no line had matched.
std::string MatchReaction(const std::vector<std::string>& reactions, std::string_view text, Random& random) {
    const std::string t = Spaced(text);
    for (const std::string& raw : reactions) {
        const ReactionLine line = ReadReactionLine(raw);
        const bool matches =
            std::all_of(line.Patterns.begin(), line.Patterns.end(),
                        [&](const std::string& pattern) { return !pattern.empty() && Contains(t, pattern); });
        if (matches) {
            return line
                .Replies[static_cast<std::size_t>(random.Below(static_cast<int>(line.Replies.size())))];
        }
    }
    return {};
}

const CategoryRow& ChooseCategoryRow(std::string_view text) {
    const std::string t = Spaced(text);
    const auto& table = CategoryTable();
    for (const CategoryRow& row : table) {
        const auto found = [&](const std::string& stem) { return Contains(t, stem); };
        const bool fits = row.AllStems ? std::all_of(row.Stems.begin(), row.Stems.end(), found)
                                       : std::any_of(row.Stems.begin(), row.Stems.end(), found);
        // all_of is true for an empty list, so the check for stems keeps a row without them from
        // fitting by accident.
        if (fits && !row.Stems.empty()) {
            return row;
        }
    }
    return table.back();
}

std::string ChooseCategoryKey(std::string_view text, Random& random) {
    const CategoryRow& row = ChooseCategoryRow(text);
    return random.Below(2) == 0 ? row.Key : row.SecondKey;
}

std::string PickKeyedReply(const std::vector<std::string>& mainList, std::string_view key, Random& random) {
    if (mainList.empty()) {
        return {};
    }
    const auto first = std::find_if(mainList.begin(), mainList.end(),
                                    [&](const std::string& line) { return Contains(line, key); });
    const auto start = first == mainList.end() ? mainList.begin() : first;
    // Starting one past the first line keeps the run at least one long, so Below never gets zero.
    auto end = start + 1;
    while (end != mainList.end() && Contains(*end, key)) {
        ++end;
    }
    const std::string& line = *(start + random.Below(static_cast<int>(end - start)));
    const std::size_t divider = line.find("||");
    // A line without a divider loses its first character. The min is needed for an empty line,
    // where substr(1) would throw.
    return divider == std::string::npos ? line.substr(std::min<std::size_t>(1, line.size()))
                                        : line.substr(divider + 2);
}

void WriteDialogueLog(const std::filesystem::path& programFolder, std::string_view nick,
                      std::string_view text, std::string_view reply) {
    // Only a plain file name: a nick must not lead the log anywhere else, and control characters (C0, DEL,
    // C1, and the byte that CP1251 leaves without a character) have no place in a file name.
    const bool control = std::any_of(nick.begin(), nick.end(), [](char c) {
        const char32_t shown = Cp1251CodePoint(static_cast<std::uint8_t>(c));
        return shown < 0x20 || (shown >= 0x7F && shown < 0xA0);
    });
    if (nick.empty() || nick == "." || nick == ".." || control ||
        nick.find_first_of("/\\:") != std::string_view::npos) {
        return;
    }
    // The file name is converted to UTF-8, but the entry below keeps the bytes of the message and
    // the reply unconverted.
    const std::filesystem::path file = programFolder / DialoguesFolderName / (Cp1251ToUtf8(nick) + ".wrd");
    const std::string entry = "in: " + std::string(text) + "\r\n" + "out:" + std::string(reply) + "\r\n";
    bool made = false;
    // Without blocking: a FIFO at the log's name must not hold the bot up; only a regular file is a log.
    const auto notAFile = [&] {
        return FileError(FileFailureText("дописать", file, NotARegularFile), NotARegularFile);
    };
    // Opened first without O_CREAT, so that the code knows whether the log existed before; that
    // decides between cutting back and deleting after a failed write.
    UniqueFd log(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK));
    struct stat existing {};
    if (log.Valid() && (::fstat(log.Fd(), &existing) != 0 || !S_ISREG(existing.st_mode))) {
        throw notAFile();
    }
    if (!log.Valid()) {
        // errno is saved before lstat can overwrite it. lstat does not follow links, so a link to
        // a missing file counts as existing and raises the open error instead of having its target
        // created. A FIFO without a reader fails to open and is caught here as well.
        const int error = errno;
        if (::lstat(file.c_str(), &existing) == 0) {
            if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
                throw notAFile();
            }
            throw FileError(FileFailureText("открыть", file, error), error);
        }
        // O_EXCL makes creation fail if the name has appeared in the meantime, so a log marked as
        // made is certainly this call's own and may be unlinked.
        log = UniqueFd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!log.Valid()) {
            // No log can be made (no folder "Диалоги", a name too long, ...): the reply goes out all the
            // same.
            return;
        }
        made = true;
    }
    // The size must be taken before the write, as it is the length ftruncate goes back to. If it
    // cannot be read, the file is left uncut.
    struct stat before {};
    const bool sized = ::fstat(log.Fd(), &before) == 0;
    // A short write does not set errno; clearing it first keeps an older error from being reported
    // as the cause.
    errno = 0;
    const bool written = ::write(log.Fd(), entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    const int error = written ? 0 : (errno != 0 ? errno : ENOSPC); // a short write: the disk is full
    if (!written && !made && sized) {
        // Half an entry would run into the next one: the log goes back to what it was.
        [[maybe_unused]] const int ignored = ::ftruncate(log.Fd(), before.st_size);
    }
    log.Close();
    if (!written) {
        if (made) {
            ::unlink(file.c_str()); // no empty log is left behind
        }
        throw FileError(FileFailureText("записать", file, error), error);
    }
}

std::string ConverseReply(const WordLists& words, const Surroundings& env, const BotIdentity& identity,
                          BotStores& stores, std::string_view nick, std::string_view text) {
    Random& random = *env.Draw;
    std::string reply = MatchReaction(words.ReactionList, text, random);
    if (reply.empty()) {
        std::string key = ChooseCategoryKey(text, random);
        // "main.wrd" need not hold lines for the second keys; then the row's first key answers.
        if (!HasLineFor(words.MainList, key)) {
            for (const CategoryRow& row : CategoryTable()) {
                if (row.SecondKey == key) {
                    key = row.Key;
                }
            }
        }
        reply = PickKeyedReply(words.MainList, key, random);
    }
    static const std::string logs = cp1251(DialoguesFolderName);
    try {
        WriteDialogueLog(env.ProgramFolder, nick, identity.MaskSecret(std::string(text)), reply);
        stores.StoreWritten(logs);
    } catch (const std::exception& error) {
        // A log that cannot be written must not cost the user his answer.
        stores.StoreWriteFailed(logs, error, logs + "/" + std::string(nick) + ".wrd");
    }
    return reply;
}

} // namespace velisara
