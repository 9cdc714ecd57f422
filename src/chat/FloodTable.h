// The flood guard's table: how often each nick wrote lately.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velisara {

// Why a message goes unanswered, for the operator's log; Answered: it is answered.
enum class FloodDrop {
    Answered,
    TooFast,        // the fourth or later message in a row, under 11.108 s after the one before
    BottlePause,    // the sender's own bottle game holds his messages back for a while
    ClockWentRound, // the first message after midnight: the time of day went back past the last one
};

struct FloodRecord {
    std::string Name; // the nick, cut to 100 characters
    std::int32_t Count = 0;
    double LastTime = 0; // time of day of the last counted message, as a fraction of a day
    bool Paused = false; // a bottle game of his holds his messages back until one gets through
    // Why the operator was last told of a dropped message since the nick last got through (Answered: not
    // told).
    FloodDrop Told = FloodDrop::Answered;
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
