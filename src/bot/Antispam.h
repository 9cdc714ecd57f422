// The flood guard: a sender who writes too fast gets no answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velisara {

struct FloodRecord {
    std::string Name; // the nick, cut to 100 characters
    std::int32_t Count = 0;
    double LastTime = 0; // time of day of the last counted message, as a fraction of a day
};

inline constexpr int FloodSlots = 512;

struct TFloodTable {
    std::array<FloodRecord, FloodSlots> Records{}; // slots 1..FloodCount are Records[0..FloodCount-1]
    int FloodCount = 0;

    // The record of a nick (cut to 100 characters), or nullptr.
    FloodRecord* Find(std::string_view nick);
};

// Counts a message of nick at time of day now; true: do not answer it. The first three messages of a nick
// are always answered. A nick that finds the table full goes unguarded.
bool IsFlooding(TFloodTable& table, std::string_view nick, double now);

} // namespace velisara
