/*
 * Keeps one post counter per cleaned nick in a text store and lists the ten highest. ReplyNelox
 * chooses the path by the message: a text with "10" in it gets the list, another one raises a
 * counter and gets an empty reply. Both paths depend on one record layout: CountNelox appends an
 * empty line, "[name]", "From=" and "Posts=", and ReplyNeloxTopTen reads them back by position,
 * not by key. The store is loaded anew for a call, so no state is held between calls.
 */
#include "Nelox.h"

#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextFile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velisara {
namespace {

// Brackets would spoil the "[name]" line. Nicks that differ only in dropped characters share a
// record: "a.b[c]" and "abc" both give "abc". The cut to 100 comes last, so dropped characters do
// not use it up.
std::string CleanName(std::string_view nick) {
    std::string name;
    for (const char c : nick) {
        // Line breaks would break the record's four-line layout, so they go with the others.
        if (c != '\x02' && c != '.' && c != ']' && c != '[' && c != '\r' && c != '\n') {
            name += c;
        }
    }
    return name.substr(0, 100);
}

} // namespace

std::string ReplyNelox(const std::filesystem::path& store, std::string_view computer, std::string_view nick,
                       std::string_view messageText) {
    if (messageText.find("10") != std::string_view::npos) {
        return ReplyNeloxTopTen(store);
    }
    CountNelox(store, computer, nick);
    return {};
}

void CountNelox(const std::filesystem::path& store, std::string_view computer, std::string_view nick) {
    const std::string name = CleanName(nick);
    IniDocument loxi = IniDocument::Load(store);
    if (loxi.SectionExists(name)) {
        if (loxi.ReadString(name, "From", "###") != computer) {
            return; // only the computer that made the record counts
        }
        // Added as unsigned, because a signed overflow at 2147483647 would be undefined.
        loxi.WriteInteger(
            name, "Posts",
            static_cast<std::int32_t>(static_cast<std::uint32_t>(loxi.ReadInteger(name, "Posts", 0)) + 1));
        loxi.Save(store, false);
        return;
    }
    if (!std::filesystem::exists(store)) {
        throw FileError("cannot open " + store.string() +
                        ": the store must be there before a record is added");
    }
    // A line break in the computer's name would push "Posts=" off the fourth line of the record,
    // where ReplyNeloxTopTen looks for it.
    std::string from;
    for (const char c : computer) {
        if (c != '\r' && c != '\n') {
            from += c;
        }
    }
    loxi.Append("\r\n[" + name + "]\r\nFrom=" + from + "\r\nPosts=1\r\n");
    loxi.Save(store, false);
}

std::string ReplyNeloxTopTen(const std::filesystem::path& store) {
    const std::vector<std::string> lines = ReadTextLines(store);
    std::size_t next = 0;
    // Past the end it gives empty lines, so a record cut short reads as empty fields.
    const auto read = [&] { return next < lines.size() ? lines[next++] : std::string(); };
    struct Slot {
        std::string name;
        std::int64_t count = 0;
    };
    std::vector<Slot> slots;
    do {
        Slot slot;
        read();
        if (const std::string section = read(); !section.empty()) {
            const std::size_t bracket = section.find(']');
            slot.name = bracket == std::string::npos || bracket == 0
                            ? ""
                            : section.substr(1, bracket - 1).substr(0, 50);
        }
        read();
        // The number starts after the six characters of "Posts=": "Posts=12" gives 12. A shorter
        // line leaves the count 0.
        const std::string postsLine = read();
        if (postsLine.size() > 6) {
            const auto count = ParseIniInteger(postsLine.substr(6));
            if (!count) {
                throw std::runtime_error("'" + postsLine.substr(6) + "' is not a valid integer value");
            }
            slot.count = *count;
        }
        slots.push_back(std::move(slot));
    } while (next < lines.size() && slots.size() < 999);
    // Sorted upwards and read from the back below, so of equal counts the later record comes
    // first.
    std::stable_sort(slots.begin(), slots.end(),
                     [](const Slot& a, const Slot& b) { return a.count < b.count; });
    static const std::string heading = cp1251("10 первых НЕлохов нашего чата:\r\n");
    static const std::string degree = cp1251("   - НЕлох ");
    static const std::string step = cp1251("й ступени.\r\n");
    std::string reply = heading;
    for (std::size_t k = 1; k <= 10; ++k) {
        reply += std::to_string(k) + ": ";
        if (k <= slots.size()) {
            const Slot& slot = slots[slots.size() - k];
            reply += slot.name + degree + std::to_string(slot.count) + step;
        } else {
            reply += "\r\n"; // past the last record
        }
    }
    return reply;
}

} // namespace velisara
