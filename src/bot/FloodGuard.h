// The flood guard: a sender who writes too fast gets no answer.
#pragma once

#include "chat/FloodTable.h"

#include <string_view>

namespace velisara {

// Counts a message of nick at time of day now and says whether to answer it. The first three messages of
// a nick are always answered. A nick that finds the table full goes unguarded.
FloodDrop CheckFlooding(FloodTable& table, std::string_view nick, double now);

inline bool IsFlooding(FloodTable& table, std::string_view nick, double now) {
    return CheckFlooding(table, nick, now) != FloodDrop::Answered;
}

} // namespace velisara
