// The layouts of the statistics stores and their names: what the code that writes a store and the code
// that reads it back by line position agree on, in one place.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velisara {

// "Stats": the channel's counts, in one section.
inline constexpr const char* ChannelSection = "Statistika";

// "Flooders": a preamble of five lines, then nine lines a user: an empty line, "[name]", "From=computer" and
// the six counters in this order.
inline constexpr std::size_t FloodersPreambleLines = 5;
inline constexpr std::size_t FloodersRecordLines = 9;
inline constexpr std::array<std::string_view, 6> FloodersCounterKeys = {"Posts", "Symbols",    "Quests",
                                                                        "Excls", "GoodSmiles", "BadSmiles"};

// "LOXI": four lines a user: an empty line, "[name]", "From=computer", "Posts=count".
inline constexpr std::size_t NeloxRecordLines = 4;

// How long a record's name is at most.
inline constexpr std::size_t RecordNameLength = 100;

// The name of a nick's record: the nick without the characters that would break the record's lines or its
// "[name]" (".", "[", "]", line breaks, NUL, \x02), cut to RecordNameLength. "Flooders" also drops \x01, as
// its records always have; "LOXI" keeps it, as its records always have.
inline std::string RecordName(std::string_view nick, bool dropStartOfHeading) {
    std::string name;
    for (const char c : nick) {
        const bool dropped = c == '\x02' || c == '.' || c == ']' || c == '[' || c == '\r' || c == '\n' ||
                             c == '\0' || (dropStartOfHeading && c == '\x01');
        if (!dropped) {
            name += c;
        }
    }
    return name.substr(0, RecordNameLength);
}

} // namespace velisara
