#include "stats/TopTen.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"
#include "stats/StoreLayouts.h"

#include <algorithm>
#include <stdexcept>

namespace velisara {

std::vector<RankSlot> RankByPosts(const std::filesystem::path& store, int sectionStep, int postsStep,
                                  bool dropLastPass) {
    const std::vector<std::string> lines = ReadTextLines(store);
    std::size_t next = 0;
    const auto read = [&](int count) {
        std::string line;
        for (int i = 0; i < count; ++i) {
            line = next < lines.size() ? lines[next++] : std::string();
        }
        return line;
    };
    std::vector<RankSlot> slots;
    do {
        RankSlot slot;
        if (const std::string section = read(sectionStep); !section.empty()) {
            const std::size_t bracket = section.find(']');
            slot.Name = bracket == std::string::npos || bracket == 0
                            ? ""
                            : section.substr(1, bracket - 1).substr(0, 50);
        }
        const std::string postsLine = read(postsStep);
        if (postsLine.size() > 6) {
            const auto count = ParseIniInteger(postsLine.substr(6));
            if (!count) {
                // next is the number of the line just read, counted from 1.
                throw StoreLayoutError("строка " + std::to_string(next) + ": «" + Cp1251ToUtf8(postsLine) +
                                       "» — не целое число");
            }
            slot.Count = *count;
        }
        slots.push_back(std::move(slot));
    } while (next < lines.size() && slots.size() < 999);
    if (dropLastPass) {
        slots.pop_back();
    }
    std::stable_sort(slots.begin(), slots.end(),
                     [](const RankSlot& a, const RankSlot& b) { return a.Count < b.Count; });
    return slots;
}

std::string ReplyTopTen(const std::filesystem::path& store) {
    // The pass that runs into the end of the file holds no record.
    // Each pass reads to the next "[name]" and then to its "Posts=" line: the preamble's five lines and
    // two make seven, as do the six lines of a record after its "Posts=" and the next record's two.
    static_assert(FloodersPreambleLines + 2 == FloodersRecordLines - 2);
    const std::vector<RankSlot> slots = RankByPosts(store, FloodersRecordLines - 2, 2, true);
    std::string reply = cp1251("10 первых флудеров нашего чата:\r\n");
    for (std::size_t k = 1; k <= 10; ++k) {
        reply += std::to_string(k) + ": " + (k <= slots.size() ? slots[slots.size() - k].Name : "") + "\r\n";
    }
    return reply;
}

} // namespace velisara
