// Common-channel posts counted by hour of the day and by day of the week.
#pragma once

#include <array>
#include <cstdint>

namespace velisara {

// Posts by hour of the day (0 to 23) and by day of the week (Monday first).
struct ActivityCounts {
    std::array<std::int64_t, 24> Hours{};
    std::array<std::int64_t, 7> Weekdays{};
    bool Empty() const {
        for (const std::int64_t count : Hours) {
            if (count != 0) {
                return false;
            }
        }
        return true; // every post counts in both
    }
};

} // namespace velisara
