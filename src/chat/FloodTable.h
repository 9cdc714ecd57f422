// The flood guard's table: how often each nick wrote lately.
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
    bool Told = false;   // the operator was told of a dropped message since the nick last got through
};

inline constexpr int FloodSlots = 512;
inline constexpr std::size_t FloodNameLength = 100;

struct FloodTable {
    std::array<FloodRecord, FloodSlots> Records{}; // slots 1..FloodCount are Records[0..FloodCount-1]
    int FloodCount = 0;

    // The record of a nick (cut to 100 characters), or nullptr.
    FloodRecord* Find(std::string_view nick);
};

} // namespace velisara
