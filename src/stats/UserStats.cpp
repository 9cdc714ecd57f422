#include "stats/UserStats.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "stats/StoreLayouts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace velisara {
namespace {

bool Has(std::string_view text, std::string_view pattern) {
    return text.find(pattern) != std::string_view::npos;
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string CleanNick(std::string_view nick) {
    return RecordName(nick, true);
}

void UpdateUserStats(KeptIniFile& store, std::string_view computer, std::string_view nick,
                     std::string_view text) {
    // What the message adds, worked out once: the change may be made again at the save, to a store that
    // the operator edited meanwhile.
    std::array<std::size_t, 6> added{1, text.size(), Has(text, "?"), Has(text, "!"), 0, 0};
    for (const std::string_view good : {":)", ":-)", "=)", "lol", "))"}) {
        added[4] += Has(text, good);
    }
    for (const std::string_view bad : {"((", ":crybaby:", ":(", ":-("}) {
        added[5] += Has(text, bad);
    }
    const auto existing = std::make_shared<bool>(false);
    try {
        store.Edit([&store, existing, added, name = CleanNick(nick),
                    from = WithoutLineBreaks(computer)](IniDocument& flooders) {
            *existing = flooders.SectionExists(name);
            if (!*existing) {
                if (!store.Existed()) {
                    throw FileError(FileFailureText("открыть", store.Path(), ENOENT) +
                                        " (запись добавляется только в существующий файл)",
                                    ENOENT);
                }
                flooders.Append("\r\n[" + name + "]\r\nFrom=" + from +
                                "\r\nPosts=1\r\nSymbols=" + std::to_string(added[1]) +
                                "\r\nQuests=0\r\nExcls=0\r\nGoodSmiles=0\r\nBadSmiles=0\r\n");
                return;
            }
            std::array<std::int32_t, 6> values{};
            for (std::size_t i = 0; i < 6; ++i) {
                values[i] = AddToStoredCount(flooders.ReadInteger(name, FloodersCounterKeys[i], 0), added[i]);
            }
            for (std::size_t i = 0; i < 6; ++i) {
                flooders.WriteInteger(name, FloodersCounterKeys[i], values[i]);
            }
        });
    } catch (const std::exception&) {
        if (!*existing) {
            throw; // the store could not be read (the change waits in it for a read that succeeds), or the
                   // record could not be made
        }
        // The change to an existing record went wrong half way: the store makes the kept changes again from
        // the file, without this one.
    }
}

std::string ReplyUserStats(const std::filesystem::path& store, std::string_view messageText) {
    std::string name(messageText);
    const std::size_t opening = name.find(" \"");
    name.erase(0, opening == std::string::npos ? 1 : opening + 2);
    if (const std::size_t quote = name.find('"'); quote != std::string::npos) {
        name.erase(quote, 255);
    }
    const IniDocument flooders = IniDocument::Load(store);
    if (!flooders.SectionExists(name)) {
        static const std::string none = cp1251("Данных по данному пользователю нет либо его не существует!");
        return none;
    }
    static const std::string labels[3] = {cp1251("Статистика пользователя "),
                                          cp1251(":\r\nКоличество постов: "),
                                          cp1251(";\r\nКоличество символов: ")};
    return labels[0] + name + labels[1] + flooders.ReadString(name, "Posts", "###") + labels[2] +
           flooders.ReadString(name, "Symbols", "###") + ";";
}

} // namespace velisara
