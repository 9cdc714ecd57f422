#include "stats/Ranks.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "stats/StoreLayouts.h"
#include "stats/TopTen.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace velisara {
namespace {} // namespace

bool IsNeloxTopTen(std::string_view messageText) {
    return messageText.find("10") != std::string_view::npos;
}

void CountNelox(KeptIniFile& store, std::string_view computer, std::string_view nick) {
    std::string from;
    for (const char c : computer) {
        if (c != '\r' && c != '\n' && c != '\0') {
            from += c;
        }
    }
    // The change may be made again at a later save, to the store as it then stands: it holds what it needs.
    store.Update([&store, name = RecordName(nick, false), computer = std::string(computer),
                  from = std::move(from)](IniDocument& loxi) {
        if (loxi.SectionExists(name)) {
            if (loxi.ReadString(name, "From", "###") != computer) {
                return; // only the computer that made the record counts
            }
            loxi.WriteInteger(name, "Posts", AddToStoredCount(loxi.ReadInteger(name, "Posts", 0), 1));
            return;
        }
        if (!store.Existed()) {
            throw FileError(FileFailureText("открыть", store.Path(), ENOENT) +
                                " (запись добавляется только в существующий файл)",
                            ENOENT);
        }
        loxi.Append("\r\n[" + name + "]\r\nFrom=" + from + "\r\nPosts=1\r\n");
    });
}

std::string ReplyNeloxTopTen(const std::filesystem::path& store) {
    // Each pass: the empty line and "[name]", then "From=" and "Posts=".
    const std::vector<RankSlot> slots = RankByPosts(store, NeloxRecordLines - 2, 2, false);
    static const std::string heading = cp1251("10 первых НЕлохов нашего чата:\r\n");
    static const std::string degree = cp1251("   - НЕлох ");
    static const std::string step = cp1251("й ступени.\r\n");
    std::string reply = heading;
    for (std::size_t k = 1; k <= 10; ++k) {
        reply += std::to_string(k) + ": ";
        if (k <= slots.size()) {
            const RankSlot& slot = slots[slots.size() - k];
            reply += slot.Name + degree + std::to_string(slot.Count) + step;
        } else {
            reply += "\r\n"; // past the last record
        }
    }
    return reply;
}

} // namespace velisara
